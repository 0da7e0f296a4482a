"""Lookup keys against unicodedata's NFC and the White_Space list, and concept resolution
through the Python surface."""

import json
import unicodedata

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from kiv_dsl import normalize_lookup_key, resolve_concept

# The code points with the Unicode White_Space property (PropList.txt).
WHITE_SPACE = frozenset(
    [0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F,
     0x205F, 0x3000]
)


def oracle_key(text: str) -> str:
    composed = unicodedata.normalize("NFC", text)
    pieces, current = [], []
    for char in composed:
        if ord(char) in WHITE_SPACE:
            if current:
                pieces.append("".join(current))
                current = []
        else:
            current.append(char)
    if current:
        pieces.append("".join(current))
    return " ".join(pieces)


def assigned(char: str) -> bool:
    # Code points unassigned in this Python's Unicode version may be assigned (with other
    # combining classes) in the library's newer tables; surrogates cannot be encoded.
    return unicodedata.category(char) not in ("Cn", "Cs")


# Characters where NFC and the white space rules do something: combining marks, Hangul
# jamo and syllables, singletons, composition exclusions, every White_Space character.
INTERESTING = (
    "aeoAEOnNcC\u0300\u0301\u0302\u0303\u0308\u0323\u031b\u0327\u0345\u05b0\u0591\u093c\u0e38"
    "\u1100\u1161\u11a8\u1112\u1175\uac00\ud7a3\u212b\u2126\u0958\u2adc\u0f73\u1e9b\u00c5\u0041\u030a"
    + "".join(chr(c) for c in sorted(WHITE_SPACE))
    + "\u200b\u180e\u001c\u001f"
)

texts = st.one_of(
    st.text(alphabet=st.sampled_from(INTERESTING), max_size=24),
    st.text(alphabet=st.characters(codec="utf-8").filter(assigned), max_size=24),
    st.lists(st.one_of(st.sampled_from(INTERESTING), st.characters(codec="utf-8").filter(assigned)), max_size=24).map(
        "".join
    ),
)


@settings(max_examples=400, deadline=None)
@given(texts)
def test_lookup_key_matches_nfc_and_white_space_oracle(text):
    assert normalize_lookup_key(text) == oracle_key(text)


@pytest.mark.parametrize(
    "text, key",
    [
        ("  Order   Line\t", "Order Line"),
        ("Cafe\u0301", "Caf\u00e9"),
        ("\u1100\u1161\u11a8", "\uac01"),
        ("a\u00a0\u3000b\u2028\u0085c", "a b c"),
        ("a\u200bb", "a\u200bb"),
        ("ORDER line", "ORDER line"),
        ("a\x00b", "a\x00b"),
        ("", ""),
        (" \t\n ", ""),
        ("\u212b", "\u00c5"),
    ],
)
def test_lookup_key_examples(text, key):
    assert normalize_lookup_key(text) == key


def test_lookup_key_argument_errors():
    with pytest.raises(TypeError, match="argument 'text'"):
        normalize_lookup_key(b"bytes")  # type: ignore[arg-type]
    with pytest.raises(UnicodeEncodeError):
        normalize_lookup_key("\ud800")
    assert normalize_lookup_key(text="  x ") == "x"


def pack_json(concepts, aliases=(), mapping_rules=()):
    zero = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}
    return json.dumps(
        {
            "schema_version": "0.3", "pack_id": "p", "org_id": "o", "domain_id": "d", "pack_version": "1",
            "meaning_version": "1", "meaning_fingerprint": "", "source_graph_hash": "", "build_config_hash": "",
            "review_manifest_hash": "", "created_at": "", "generator": {"name": "kiv-core", "version": "0.3"},
            "trust": {"approval_state": "candidate", "signature_state": "unsigned"},
            "concepts": [
                {"id": i, "canonical_name": n, "kind": "entity", "status": s,
                 "definition": {"text": "", "definition_hash": "", "decision_ref": ""}, "owner": ""}
                for i, n, s in concepts
            ],
            "relations": [], "metrics": [], "dimensions": [], "units": [],
            "aliases": [
                {"alias": k, "normalized_alias": k, "target_concept_id": t, "status": s, "decision_ref": "",
                 "source_ref": zero}
                for k, t, s in aliases
            ],
            "mapping_rules": [
                {"id": f"m{n}", "source_term": term, "target_concept_id": t, "decision_ref": ""}
                for n, (term, t) in enumerate(mapping_rules)
            ],
            "compatibility": {},
        }
    )


PACK = pack_json(
    [("c-order", "Order", "active"), ("c-line", "Order Line", "active"), ("c-lead", "Lead", "proposed"),
     ("c-old", "Legacy", "deprecated"), ("c-bad", "Bad", "rejected"), ("c-ext", "Ext", "external_only")],
    aliases=[("purchase", "c-order", "approved"), ("purchase", "c-order", "deprecated"),
             ("item", "c-line", "ambiguous"), ("item", "c-order", "ambiguous"),
             ("entry", "c-line", "approved"), ("entry", "c-order", "ambiguous"),
             ("Order", "c-order", "blocked"), ("evil", "c-bad", "approved"), ("evil", "c-order", "approved")],
    mapping_rules=[(" po ", "c-order"), ("ghost", "c-missing")],
)


def resolved(text):
    return json.loads(resolve_concept(text, PACK, "{}"))


@pytest.mark.parametrize(
    "text, code, resolved_id, truth, message",
    [
        ("  Order \t Line ", None, "c-line", "Valid", ""),
        ("order line", "unknown_concept", None, "Unknown", "Unknown concept: 'order line'"),
        ("c-ext", None, "c-ext", "Valid", ""),
        ("Lead", "proposed_concept", "c-lead", "Unknown", "Proposed concept: 'Lead'"),
        ("Legacy", "deprecated_concept", "c-old", "Valid", "Deprecated concept: 'Legacy'"),
        ("purchase", "deprecated_concept", "c-order", "Valid", "Deprecated concept: 'purchase'"),
        ("evil", "rejected_concept", None, "Invalid", "Rejected concept: 'evil'"),
        ("Order", "alias_conflict", None, "Invalid", "Blocked alias: 'Order'"),
        ("po", None, "c-order", "Valid", ""),
        ("ghost", "unknown_concept", None, "Unknown", "Unknown concept: 'ghost'"),
        ("item", "ambiguous_alias", None, "Unknown", "Ambiguous alias 'item' targets multiple concepts: c-line, c-order"),
        ("entry", "ambiguous_concept", None, "Unknown", "Ambiguous concept 'entry' resolves to: c-line, c-order"),
    ],
)
def test_resolution_classifications(text, code, resolved_id, truth, message):
    result = resolved(text)
    assert (result["diagnostic_code"], result["resolved_concept_id"], result["semantic_truth"], result["message"]) == (
        code, resolved_id, truth, message)
    expected_suggestions = (
        [{"label": "c-line", "rank": 5}, {"label": "c-order", "rank": 5}] if code and code.startswith("ambiguous") else []
    )
    assert result["suggestions"] == expected_suggestions


def test_plain_success_text_and_options():
    expected = ('{"diagnostic_code":null,"message":"","resolved_concept_id":"c-order","semantic_truth":"Valid",'
                '"suggestions":[]}')
    assert resolve_concept("po", PACK, "{}") == expected
    strict = '{"mode":"strict","unknown_concept_policy":"error","deprecated_policy":"error_always"}'
    assert resolve_concept(raw_text="po", pack_json=PACK, options_json=strict) == expected


@pytest.mark.parametrize(
    "pack, options, prefix, fragment",
    [
        (PACK, "", "Invalid options JSON: ", "EOF while parsing a value at line 1 column 0"),
        (PACK, '{"mode":"loud"}', "Invalid options JSON: ", "unknown variant `loud`"),
        ("{}", "{}", "Invalid pack JSON: ", "missing field `schema_version`"),
        ("[", "", "Invalid pack JSON: ", "at line 1 column 1"),
    ],
)
def test_resolution_input_errors(pack, options, prefix, fragment):
    with pytest.raises(ValueError) as raised:
        resolve_concept("x", pack, options)
    assert str(raised.value).startswith(prefix)
    assert fragment in str(raised.value)
