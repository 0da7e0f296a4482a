"""validate_semantic_pack: every check with its code, severity and truth, message and hint,
in check order, and the pack-level references every finding carries."""

import json

import pytest

from kiv_dsl import compute_pack_hash, validate_semantic_pack

PACK_ID = "acme/sales/1.0.0"


def concept(concept_id, name=None, status="active", text="Defined", owner="owner"):
    return {"id": concept_id, "canonical_name": name or concept_id.upper(), "kind": "entity", "status": status,
            "definition": {"text": text, "definition_hash": "", "decision_ref": ""}, "owner": owner}


def make_pack(**fields):
    pack = {
        "schema_version": "0.3", "pack_id": PACK_ID, "org_id": "acme", "domain_id": "sales",
        "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
        "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
        "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "candidate", "signature_state": "unsigned"},
        "concepts": [], "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
        "mapping_rules": [], "compatibility": {},
    }
    pack.update(fields)
    return json.dumps(pack)


def alias(name, target, status="approved"):
    ref = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}
    return {"alias": name, "normalized_alias": name, "target_concept_id": target, "status": status,
            "decision_ref": "", "source_ref": ref}


def validate(pack_json):
    return [json.loads(text) for text in validate_semantic_pack(pack_json)]


def summary(findings):
    return [(f["code"], f["severity"], f["semantic_truth"], f["message"], f["recoverability_hint"]) for f in findings]


def error(code, message, hint):
    return (code, "error", "invalid", message, hint)


def warning(code, message, hint):
    return (code, "warning", "unknown", message, hint)


CASES = [
    pytest.param(make_pack(), [], id="empty pack"),
    pytest.param(make_pack(schema_version="0.2"),
                 [error("pack_schema_mismatch", "Expected schema_version '0.3', got '0.2'",
                        "Update schema_version to 0.3")], id="schema version"),
    pytest.param(make_pack(concepts=[concept("a"), concept("b"), concept("a"), concept("a")]),
                 [error("duplicate_concept_id", "Duplicate concept ID: 'a'", "Rename one of the duplicate concepts")] * 2,
                 id="duplicate ids"),
    pytest.param(make_pack(concepts=[concept("a", "Order  Line"), concept("b", " Order Line\t"),
                                     concept("c", "order line"), concept("a", "Order Line")]),
                 [error("duplicate_concept_id", "Duplicate concept ID: 'a'", "Rename one of the duplicate concepts"),
                  error("duplicate_canonical_name", "Duplicate canonical name ' Order Line\t' targets 'a' and 'b'",
                        "Ensure canonical names are unique")],
                 id="canonical names equal up to white space, not case"),
    pytest.param(make_pack(concepts=[concept("a", status="proposed", text="", owner=""),
                                     concept("b", status="active", owner=""),
                                     concept("c", status="deprecated", text="", owner=""),
                                     concept("d", status="rejected", text="", owner=""),
                                     concept("e", status="external_only", text="", owner="")]),
                 [warning("missing_definition", "Active concept 'a' has no definition", "Add a definition text"),
                  warning("missing_owner", "Active concept 'a' has no owner", "Assign an owner"),
                  warning("missing_owner", "Active concept 'b' has no owner", "Assign an owner")],
                 id="incomplete active and proposed concepts, per concept"),
    pytest.param(make_pack(concepts=[concept("a")], aliases=[alias("A", "a"), alias("Ghost", "nowhere", "blocked")]),
                 [error("unknown_concept", "Alias 'Ghost' targets unknown concept 'nowhere'",
                        "Add the target concept or fix the alias")], id="alias target, blocked ones too"),
    pytest.param(make_pack(concepts=[concept("a")], relations=[
                     {"id": "r1", "predicate": "p", "subject_id": "x", "object_id": "y"},
                     {"id": "r2", "predicate": "p", "subject_id": "a", "object_id": "z"},
                     {"id": "r3", "predicate": "p", "subject_id": "a", "object_id": "a"}]),
                 [error("invalid_relation", "Relation 'r1' references unknown subject 'x'",
                        "Add the missing concept or fix the relation"),
                  error("invalid_relation", "Relation 'r1' references unknown object 'y'",
                        "Add the missing concept or fix the relation"),
                  error("invalid_relation", "Relation 'r2' references unknown object 'z'",
                        "Add the missing concept or fix the relation")], id="relation ends, subject first"),
    pytest.param(make_pack(dimensions=[{"id": "d", "name": "D"}], units=[{"id": "u", "symbol": "kg", "dimension_id": "q"}],
                           metrics=[{"id": "m1", "name": "M"}, {"id": "m2", "name": "M", "dimension_id": "d", "unit_id": "u"},
                                    {"id": "m3", "name": "M", "dimension_id": "u", "unit_id": "d"}]),
                 [warning("unknown_dimension", "Metric 'm3' references unknown dimension 'u'", "Add the missing dimension"),
                  warning("unknown_unit", "Metric 'm3' references unknown unit 'd'", "Add the missing unit")],
                 id="metric references name the right kind of entry"),
]


@pytest.mark.parametrize("pack_json, expected", CASES)
def test_each_check(pack_json, expected):
    assert summary(validate(pack_json)) == expected


def test_checks_run_in_order_and_all_run_after_a_schema_mismatch():
    pack_json = make_pack(
        schema_version="0.2",
        metrics=[{"id": "m", "name": "M", "unit_id": "nope"}],
        relations=[{"id": "r", "predicate": "p", "subject_id": "a", "object_id": "ghost"}],
        aliases=[alias("G", "ghost")],
        concepts=[concept("a", "Same", owner=""), concept("b", "Same"), concept("a", "Other")],
    )
    assert [f["code"] for f in validate(pack_json)] == [
        "pack_schema_mismatch", "duplicate_concept_id", "duplicate_canonical_name", "missing_owner",
        "unknown_concept", "invalid_relation", "unknown_unit"]


def test_findings_carry_the_pack_references():
    pack_json = make_pack(concepts=[concept("a", owner="")])
    [finding] = validate(pack_json)
    assert list(finding) == ["code", "severity", "semantic_truth", "message", "source_ref", "pack_ref",
                             "suggestions", "recoverability_hint"]
    assert finding["source_ref"] == {"uri": f"glimmerwold://semantic-pack/{PACK_ID}", "start_byte": 0,
                                     "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}
    assert finding["pack_ref"] == {"pack_id": PACK_ID, "pack_content_hash": compute_pack_hash(pack_json),
                                   "path_or_uri": f"pack://{PACK_ID}", "priority": 0}
    assert finding["suggestions"] == []


def test_texts_with_quotes_and_non_ascii_are_escaped_in_the_json_text():
    pack_json = make_pack(concepts=[concept('é"\n', owner="")])
    [text] = validate_semantic_pack(pack_json)
    assert '"message":"Active concept \'é\\"\\n\' has no owner"' in text


def test_large_pack_is_validated_linearly_without_trouble():
    concepts = [concept(f"c{i % 5000}", f"Name {i}") for i in range(20000)]
    findings = validate_semantic_pack(make_pack(concepts=concepts))
    assert len(findings) == 15000


@pytest.mark.parametrize("pack_json, fragment", [
    ("{}", "missing field `schema_version`"),
    ("", "line 1 column 0"),
    (make_pack(schema_version=3), "invalid type"),
    ("[" * 100000, "Invalid pack JSON: "),
])
def test_unreadable_pack(pack_json, fragment):
    with pytest.raises(ValueError) as caught:
        validate_semantic_pack(pack_json)
    assert str(caught.value).startswith("Invalid pack JSON: ") and fragment in str(caught.value)


def test_argument_errors_and_signature():
    assert validate_semantic_pack.__text_signature__ == "(pack_json)"
    assert validate_semantic_pack(pack_json=make_pack()) == []
    with pytest.raises(TypeError, match="argument 'pack_json'"):
        validate_semantic_pack(b"{}")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        validate_semantic_pack()  # type: ignore[call-arg]
