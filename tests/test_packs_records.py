"""The SemanticPack class, the pack enumeration classes, and reading hostile pack JSON."""

import json

import pytest

import kiv_dsl
from kiv_dsl import (
    AliasStatus,
    ApprovalState,
    ConceptKind,
    ConceptStatus,
    DiagnosticSeverity,
    SemanticPack,
    SemanticTruth,
    SemanticValidationStatus,
    SignatureState,
    ValidationMode,
    build_semantic_pack,
    compute_pack_hash,
)

ZERO_REF = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}


def built_pack_json():
    concepts = [
        {"id": f"c{i}", "canonical_name": f"Concept {i}", "kind": "entity", "status": "active",
         "definition": {"text": "Text é\n\"q\"", "definition_hash": "", "decision_ref": ""}, "owner": "o"}
        for i in range(3)
    ]
    source = {
        "org_id": "acme", "domain_id": "sales", "pack_version": "1.0.0", "meaning_version": "1.0.0",
        "approval": "candidate", "concepts": concepts,
        "relations": [{"id": "r", "predicate": "p", "subject_id": "c0", "object_id": "c1", "cardinality": "1"}],
        "metrics": [{"id": "m", "name": "M", "unit_id": "u"}], "dimensions": [{"id": "d", "name": "D"}],
        "units": [{"id": "u", "symbol": "kg", "dimension_id": "d"}],
        "aliases": [{"alias": "C", "normalized_alias": "", "target_concept_id": "c0", "status": "approved",
                     "confidence": "0.5", "decision_ref": "", "source_ref": ZERO_REF}],
        "mapping_rules": [{"id": "mr", "source_term": "t", "target_concept_id": "c2", "decision_ref": ""}],
        "review_records": [], "allow_first_approved_version": False, "source_graph_hash": "sha256:g",
    }
    return build_semantic_pack(json.dumps(source))[0]


PACK_JSON = built_pack_json()
PACK = json.loads(PACK_JSON)


# ---- SemanticPack -----------------------------------------------------------------------


def test_pack_written_by_the_system_round_trips_byte_for_byte():
    assert SemanticPack.from_json(PACK_JSON).to_json() == PACK_JSON
    signed = dict(PACK, trust={"approval_state": "approved", "signature_state": "signed", "signed_by": "ops",
                               "signature_alg": "ed25519", "signature": "c2ln"})
    signed["compatibility"] = {"glimmerwold_min_version": "0.3", "glimmerwold_max_version": "1",
                               "lsp_min_version": "2", "deprecated_after": "3", "retired_after": "4",
                               "replaces_pack_ids": ["z", "a"]}
    text = json.dumps(signed, separators=(",", ":"), ensure_ascii=False)
    assert SemanticPack.from_json(text).to_json() == text


def test_reordered_and_unknown_keys_give_the_canonical_field_order():
    reordered = {key: PACK[key] for key in reversed(list(PACK))}
    reordered["extension"] = {"anything": [1, None]}
    reordered["concepts"] = [dict(reversed(list(c.items())), note="x") for c in PACK["concepts"]]
    assert SemanticPack.from_json(json.dumps(reordered, indent=2)).to_json() == PACK_JSON


def test_pack_accessors():
    pack = SemanticPack.from_json(PACK_JSON)
    assert pack.pack_id() == "acme/sales/1.0.0"
    assert pack.schema_version() == "0.3"
    assert pack.approval_state() == ApprovalState.Candidate and pack.approval_state() == 0
    assert pack.signature_state() is SignatureState.Unsigned
    assert (pack.concept_count(), pack.alias_count()) == (3, 1)
    assert pack.meaning_version() == "1.0.0"
    assert pack.meaning_fingerprint() == PACK["meaning_fingerprint"]
    assert pack.pack_content_hash() == compute_pack_hash(PACK_JSON)
    assert repr(pack) == "<SemanticPack('acme/sales/1.0.0')>"


def test_stored_fingerprint_is_not_recomputed():
    pack = SemanticPack.from_json(json.dumps(dict(PACK, meaning_fingerprint="anything")))
    assert pack.meaning_fingerprint() == "anything"
    states = dict(PACK, trust={"approval_state": "rejected", "signature_state": "invalid_signature"})
    pack = SemanticPack.from_json(json.dumps(states))
    assert (pack.approval_state(), pack.signature_state()) == (ApprovalState.Rejected, SignatureState.InvalidSignature)


def test_pack_class_surface():
    with pytest.raises(TypeError):
        SemanticPack()  # type: ignore[call-arg]
    assert SemanticPack.from_json.__text_signature__ == "(json)"
    assert SemanticPack.to_json.__text_signature__ == "($self)"
    assert SemanticPack.from_json(json=PACK_JSON).pack_id() == "acme/sales/1.0.0"
    with pytest.raises(TypeError, match="argument 'json'"):
        SemanticPack.from_json(b"{}")  # type: ignore[arg-type]


# ---- enumeration classes ----------------------------------------------------------------

ENUMERATIONS = [
    (SemanticTruth, ["Valid", "Invalid", "Unknown"]),
    (DiagnosticSeverity, ["Error", "Warning", "Info", "Hint"]),
    (ValidationMode, ["Off", "Warn", "Strict"]),
    (ApprovalState, ["Candidate", "Approved", "Rejected"]),
    (SignatureState, ["Unsigned", "Signed", "InvalidSignature"]),
    (ConceptStatus, ["Active", "Proposed", "Deprecated", "Rejected", "ExternalOnly"]),
    (ConceptKind, ["Entity", "Resource", "Role", "Flow", "Policy", "Metric", "Dimension", "Unit", "External"]),
    (AliasStatus, ["Approved", "Deprecated", "Ambiguous", "Blocked"]),
    (SemanticValidationStatus, ["Passed", "Failed", "Unknown", "Blocked"]),
]


@pytest.mark.parametrize("enum_class, members", ENUMERATIONS, ids=lambda v: getattr(v, "__name__", ""))
def test_enumeration_members_ordinals_and_reprs(enum_class, members):
    for ordinal, name in enumerate(members):
        member = getattr(enum_class, name)
        assert isinstance(member, enum_class)
        assert int(member) == ordinal and member == ordinal and member != ordinal + 1
        assert repr(member) == f"{enum_class.__name__}.{name}"
    with pytest.raises(TypeError):
        enum_class()
    first = getattr(enum_class, members[0])
    with pytest.raises(TypeError):
        first < first  # noqa: B015
    assert first != "x"


def test_enumeration_classes_are_distinct():
    assert ConceptKind.External == 8 and repr(ConceptKind.External) == "ConceptKind.External"
    # Members of different classes never compare equal, even with the same ordinal.
    assert int(AliasStatus.Approved) == int(ApprovalState.Candidate)
    assert AliasStatus.Approved != ApprovalState.Candidate
    assert SemanticValidationStatus.Passed == 0


# ---- hostile input ----------------------------------------------------------------------


def pack_with(**changes):
    pack = json.loads(PACK_JSON)
    pack.update(changes)
    return json.dumps(pack)


def concept_with(**changes):
    concepts = json.loads(PACK_JSON)["concepts"]
    concepts[0].update(changes)
    return pack_with(concepts=concepts)


def ref_with(**changes):
    concepts = json.loads(PACK_JSON)["concepts"]
    concepts[0]["source_refs"] = [dict(ZERO_REF, **changes)]
    return pack_with(concepts=concepts)


HUGE = 200_000


@pytest.mark.parametrize(
    "text, fragment",
    [
        ("", "EOF while parsing a value at line 1 column 0"),
        ("{}", "missing field `schema_version` at line 1 column 2"),
        ("[" * 100_000, "recursion limit exceeded at line 1 column 129"),
        (pack_with(extension=json.loads("[" * 128 + "]" * 128)), "recursion limit exceeded"),
        ('{"schema_version":"0.3","schema_version":"0.3"}', "duplicate field `schema_version` at line 1 column 40"),
        (concept_with(kind="Entity"), "unknown variant `Entity`, expected one of `entity`, `resource`"),
        (concept_with(status="externalOnly"), "unknown variant `externalOnly`"),
        (pack_with(concepts={}), "invalid type: map, expected a sequence"),
        (pack_with(pack_id=None), "invalid type: null, expected a string"),
        (pack_with(trust=[]), "invalid length 0, expected struct PackTrust with 5 elements"),
        (concept_with(examples=["a"] * HUGE + [1]), "invalid type: integer `1`, expected a string"),
        (pack_with(aliases=[1] * HUGE), "invalid type: integer `1`, expected struct AliasDef"),
        (ref_with(start_line=2**32), "invalid value: integer `4294967296`, expected u32"),
        (ref_with(start_byte=-1), "invalid value: integer `-1`, expected u64"),
        (ref_with(end_byte=2**64), "invalid type: floating point"),
        (ref_with(end_col=1.5), "invalid type: floating point `1.5`, expected u32"),
        (ref_with(start_col="1"), 'invalid type: string "1", expected u32'),
        ('{"schema_version":1e400}', "number out of range"),
        ('{"schema_version":NaN}', "expected value"),
        ('{"schema_version":"\\x"}', "invalid escape"),
        ('{"schema_version":"\\ud800"}', "hex escape"),
        ('{"schema_version":"\\udc00x"}', "at line 1 column"),
        ('{"schema_version":"\\u12"}', "invalid escape"),
        ('{"schema_version":"a\nb"}', "control character"),
        (PACK_JSON + " x", "trailing characters"),
    ],
    ids=lambda v: v[:40] if isinstance(v, str) else None,
)
def test_hostile_pack_json_is_a_value_error(text, fragment):
    for call in (SemanticPack.from_json, compute_pack_hash):
        with pytest.raises(ValueError) as raised:
            call(text)
        message = str(raised.value)
        assert message.startswith("Invalid pack JSON: ")
        assert fragment in message


def test_nesting_below_the_limit_in_unknown_keys_is_read():
    text = pack_with(extension=json.loads("[" * 127 + "]" * 127))
    assert SemanticPack.from_json(text).to_json() == PACK_JSON


def test_huge_valid_arrays_are_read():
    big = concept_with(examples=[f"e{i}" for i in range(HUGE)])
    assert len(SemanticPack.from_json(big).to_json()) > HUGE
    assert compute_pack_hash(big).startswith("sha256:")


def test_strings_that_are_not_utf8_are_refused():
    with pytest.raises(UnicodeEncodeError):
        compute_pack_hash('{"schema_version":"\udc80"}')
    with pytest.raises(TypeError, match="argument 'pack_json'"):
        compute_pack_hash(None)  # type: ignore[arg-type]


def test_escaped_astral_characters_and_nul_are_kept():
    text = pack_with(pack_id="\U0001f4a1\x00/\u2028")
    pack = SemanticPack.from_json(text)
    assert pack.pack_id() == "\U0001f4a1\x00/\u2028"
    assert json.loads(pack.to_json())["pack_id"] == "\U0001f4a1\x00/\u2028"
    assert "\\u0000" in pack.to_json() and "\U0001f4a1" in pack.to_json()


def test_module_publishes_pack_names():
    for name in ["SemanticPack", "build_semantic_pack", "compute_pack_hash", "normalize_lookup_key", "resolve_concept"]:
        assert name in kiv_dsl.__all__
