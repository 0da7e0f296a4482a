"""validate_graph_with_pack and SemanticValidationResult: the signature requirement, the
status under each mode, the order of findings, the input hash and the result JSON."""

import hashlib
import json

import pytest

from kiv_dsl import (
    SemanticValidationResult,
    SemanticValidationStatus,
    compute_pack_hash,
    validate_graph_with_pack,
    validate_semantic_pack,
)

PACK_ID = "acme/sales/1.0.0"
PACK_URI = f"glimmerwold://semantic-pack/{PACK_ID}"


def concept(concept_id, name=None, status="active", text="Defined", owner="owner"):
    return {"id": concept_id, "canonical_name": name or concept_id.upper(), "kind": "entity", "status": status,
            "definition": {"text": text, "definition_hash": "", "decision_ref": ""}, "owner": owner}


def make_pack(signature_state="unsigned", **fields):
    pack = {
        "schema_version": "0.3", "pack_id": PACK_ID, "org_id": "acme", "domain_id": "sales",
        "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
        "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
        "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "approved", "signature_state": signature_state},
        "concepts": [concept("a")], "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
        "mapping_rules": [], "compatibility": {},
    }
    pack.update(fields)
    return json.dumps(pack)


def validate(pack_json, source="models/sales.kiv", **options):
    return json.loads(validate_graph_with_pack(pack_json, source, json.dumps(options)))


def oracle_input_hash(pack_id, source):
    text = json.dumps({"pack_id": pack_id, "source_uri": source}, sort_keys=True, separators=(",", ":"),
                      ensure_ascii=False)
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


CLEAN = make_pack()
WARNINGS_ONLY = make_pack(concepts=[concept("a", owner="")])
DUPLICATE_ID = make_pack(concepts=[concept("a"), concept("a", "Other")])
OLD_SCHEMA = make_pack(schema_version="0.2")


@pytest.mark.parametrize("pack_json, statuses", [
    pytest.param(CLEAN, {"off": "passed", "warn": "passed", "strict": "passed"}, id="clean"),
    pytest.param(WARNINGS_ONLY, {"off": "passed", "warn": "unknown", "strict": "failed"}, id="warnings only"),
    pytest.param(DUPLICATE_ID, {"off": "passed", "warn": "failed", "strict": "failed"}, id="duplicate id"),
    pytest.param(OLD_SCHEMA, {"off": "passed", "warn": "failed", "strict": "failed"}, id="schema 0.2"),
])
def test_status_per_mode_with_the_findings_always_listed(pack_json, statuses):
    expected_codes = sorted(json.loads(text)["code"] for text in validate_semantic_pack(pack_json))
    for mode, status in statuses.items():
        result = validate(pack_json, mode=mode)
        assert (result["status"], result["validation_mode"]) == (status, mode)
        assert [d["code"] for d in result["diagnostics"]] == expected_codes


def test_default_options_are_mode_warn():
    assert validate(WARNINGS_ONLY)["status"] == "unknown"
    assert validate(WARNINGS_ONLY)["validation_mode"] == "warn"


def test_result_json_of_the_normal_path():
    source = "models/sales.kiv"
    text = validate_graph_with_pack(WARNINGS_ONLY, source, "{}")
    content_hash = compute_pack_hash(WARNINGS_ONLY)
    pack_ref = {"pack_id": PACK_ID, "pack_content_hash": content_hash, "path_or_uri": f"pack://{PACK_ID}",
                "priority": 0}
    [diagnostic] = [json.loads(t) for t in validate_semantic_pack(WARNINGS_ONLY)]
    expected = {
        "status": "unknown", "diagnostics": [diagnostic],
        "pack_set_ref": {"merged_pack_hash": content_hash, "pack_refs": [pack_ref]},
        "input_hash": oracle_input_hash(PACK_ID, source), "validation_mode": "warn", "expected_hashes": [],
        "unsigned_fixture_bypass_used": False, "first_approved_version_bypass_used": False,
    }
    assert text == json.dumps(expected, separators=(",", ":"), ensure_ascii=False)
    assert diagnostic["pack_ref"] == pack_ref


def test_findings_are_sorted_by_code_spelling_then_message():
    pack_json = make_pack(
        schema_version="0.1",
        concepts=[concept("b", owner="", text=""), concept("a", owner=""), concept("b", "Again")],
        metrics=[{"id": "m", "name": "M", "unit_id": "u2", "dimension_id": "d"},
                 {"id": "l", "name": "L", "unit_id": "u1"}],
        relations=[{"id": "r", "predicate": "p", "subject_id": "x", "object_id": "a"}],
    )
    diagnostics = validate(pack_json)["diagnostics"]
    assert [(d["code"], d["message"]) for d in diagnostics] == [
        ("duplicate_concept_id", "Duplicate concept ID: 'b'"),
        ("invalid_relation", "Relation 'r' references unknown subject 'x'"),
        ("missing_definition", "Active concept 'b' has no definition"),
        ("missing_owner", "Active concept 'a' has no owner"),
        ("missing_owner", "Active concept 'b' has no owner"),
        ("pack_schema_mismatch", "Expected schema_version '0.3', got '0.1'"),
        ("unknown_dimension", "Metric 'm' references unknown dimension 'd'"),
        ("unknown_unit", "Metric 'l' references unknown unit 'u1'"),
        ("unknown_unit", "Metric 'm' references unknown unit 'u2'"),
    ]


@pytest.mark.parametrize("signature_state, options, status, bypass", [
    ("unsigned", {"require_signed_pack": True}, "blocked", False),
    ("invalid_signature", {"require_signed_pack": True}, "blocked", False),
    ("signed", {"require_signed_pack": True}, "passed", False),
    ("unsigned", {"require_signed_pack": True, "allow_unsigned_test_fixtures": True}, "passed", True),
    ("signed", {"require_signed_pack": True, "allow_unsigned_test_fixtures": True}, "passed", True),
    ("signed", {"allow_unsigned_test_fixtures": True}, "passed", True),
    ("unsigned", {}, "passed", False),
    ("unsigned", {"require_signed_pack": True, "mode": "off"}, "blocked", False),
])
def test_signature_requirement(signature_state, options, status, bypass):
    result = validate(make_pack(signature_state=signature_state), **options)
    assert (result["status"], result["unsigned_fixture_bypass_used"]) == (status, bypass)
    assert (result["input_hash"] == "") == (status == "blocked")


def test_blocked_result_has_one_pack_unsigned_finding_and_no_self_validation():
    pack_json = make_pack(schema_version="0.2", concepts=[concept("a"), concept("a")])
    result = validate(pack_json, mode="strict", require_signed_pack=True)
    content_hash = compute_pack_hash(pack_json)
    pack_ref = {"pack_id": PACK_ID, "pack_content_hash": content_hash, "path_or_uri": f"pack://{PACK_ID}",
                "priority": 0}
    assert result == {
        "status": "blocked",
        "diagnostics": [{
            "code": "pack_unsigned", "severity": "error", "semantic_truth": "invalid",
            "message": f"Pack '{PACK_ID}' is unsigned but signature is required",
            "source_ref": {"uri": PACK_URI, "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0,
                           "end_line": 0, "end_col": 0},
            "pack_ref": pack_ref, "suggestions": [],
            "recoverability_hint": "Sign the pack or use --allow-unsigned-for-test-fixtures"}],
        "pack_set_ref": {"merged_pack_hash": content_hash, "pack_refs": [pack_ref]},
        "input_hash": "", "validation_mode": "strict", "expected_hashes": [],
        "unsigned_fixture_bypass_used": False, "first_approved_version_bypass_used": False,
    }


@pytest.mark.parametrize("source", ["models/sales.kiv", "", 'quo"te\nline', "é/ü ☃", "\\\\server\\share", "x" * 100000])
def test_input_hash_binds_pack_id_and_source(source):
    result = validate(CLEAN, source=source)
    assert result["input_hash"] == oracle_input_hash(PACK_ID, source)


def test_source_changes_the_input_hash_but_not_the_pack_reference():
    first, second = validate(CLEAN, source="a.kiv"), validate(CLEAN, source="b.kiv")
    assert first["input_hash"] != second["input_hash"]
    assert first["pack_set_ref"] == second["pack_set_ref"]


def test_source_is_neither_read_nor_parsed(tmp_path):
    model = tmp_path / "model.kiv"
    model.write_text("this is not a model")
    assert validate(CLEAN, source=str(model))["status"] == "passed"
    assert validate(CLEAN, source=str(tmp_path / "missing.kiv"))["status"] == "passed"


def test_policy_options_are_read_but_change_nothing():
    plain = validate(WARNINGS_ONLY)
    tuned = validate(WARNINGS_ONLY, unknown_concept_policy="error", deprecated_policy="error_always")
    assert tuned == plain


@pytest.mark.parametrize("pack_json, options, message", [
    ("{}", "{}", "Invalid pack JSON: missing field `schema_version`"),
    ("{}", "", "Invalid pack JSON: "),
    (CLEAN, "", "Invalid options JSON: "),
    (CLEAN, '{"mode":"Strict"}', "Invalid options JSON: unknown variant `Strict`"),
    (CLEAN, '{"require_signed_pack":1}', "Invalid options JSON: invalid type"),
    (CLEAN, '{"mode":"warn","mode":"off"}', "Invalid options JSON: duplicate field `mode`"),
    (CLEAN, "[" * 10000, "Invalid options JSON: "),
])
def test_unreadable_arguments(pack_json, options, message):
    with pytest.raises(ValueError) as caught:
        validate_graph_with_pack(pack_json, "s", options)
    assert str(caught.value).startswith(message)


def test_function_surface():
    assert validate_graph_with_pack.__text_signature__ == "(pack_json, source, options_json)"
    assert "verify_pack_signature" in validate_graph_with_pack.__doc__
    text = validate_graph_with_pack(options_json="{}", source="s", pack_json=CLEAN)
    assert json.loads(text)["status"] == "passed"
    with pytest.raises(TypeError, match="argument 'source'"):
        validate_graph_with_pack(CLEAN, None, "{}")  # type: ignore[arg-type]


# ---- SemanticValidationResult --------------------------------------------------------------


@pytest.mark.parametrize("pack_json, options, status, name", [
    (CLEAN, {}, SemanticValidationStatus.Passed, "Passed"),
    (DUPLICATE_ID, {}, SemanticValidationStatus.Failed, "Failed"),
    (WARNINGS_ONLY, {}, SemanticValidationStatus.Unknown, "Unknown"),
    (CLEAN, {"require_signed_pack": True}, SemanticValidationStatus.Blocked, "Blocked"),
])
def test_result_class_reads_results_back(pack_json, options, status, name):
    text = validate_graph_with_pack(pack_json, "s", json.dumps(options))
    result = SemanticValidationResult.from_json(text)
    assert result.status() is status and result.status() == int(status)
    assert repr(result) == f"<SemanticValidationResult(status={name})>"
    assert json.loads(result.diagnostics_json()) == json.loads(text)["diagnostics"]
    assert result.diagnostics_json() == json.dumps(json.loads(text)["diagnostics"], separators=(",", ":"),
                                                   ensure_ascii=False)
    assert result.first_approved_version_bypass_used() is False


def test_result_class_fields_and_optional_evidence():
    result = json.loads(validate_graph_with_pack(CLEAN, "s", '{"allow_unsigned_test_fixtures":true}'))
    result.update(first_approved_version_bypass_used=True, evidence_ref="ev", extra=[1])
    read = SemanticValidationResult.from_json(json.dumps(result))
    assert read.unsigned_fixture_bypass_used() is True and read.first_approved_version_bypass_used() is True
    assert read.status() == 0 and read.diagnostics_json() == "[]"


@pytest.mark.parametrize("text, fragment", [
    ("{}", "missing field `status`"),
    ('{"status":"Passed"}', "unknown variant `Passed`"),
    ("nope", "line 1 column"),
])
def test_result_class_rejects_unreadable_json(text, fragment):
    with pytest.raises(ValueError) as caught:
        SemanticValidationResult.from_json(text)
    assert str(caught.value).startswith("Invalid result JSON: ") and fragment in str(caught.value)


def test_result_class_surface():
    with pytest.raises(TypeError):
        SemanticValidationResult()  # type: ignore[call-arg]
    assert SemanticValidationResult.from_json.__text_signature__ == "(json)"
    assert SemanticValidationResult.status.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match="argument 'json'"):
        SemanticValidationResult.from_json(b"{}")  # type: ignore[arg-type]
