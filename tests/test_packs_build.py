"""build_semantic_pack: every finding with its texts and order, the review gate, the
meaning-version rule, the Built and Rejected outcomes and the assembled pack."""

import json
import re
from datetime import datetime, timedelta, timezone

import pytest

from kiv_dsl import SemanticPack, build_semantic_pack, compute_pack_hash

PACK_ID = "acme/sales/2.0.0"
ZERO_REF = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}


def concept(concept_id, name, status="active", text="Defined", owner="owner", definition_hash=""):
    return {"id": concept_id, "canonical_name": name, "kind": "entity", "status": status,
            "definition": {"text": text, "definition_hash": definition_hash, "decision_ref": ""}, "owner": owner}


def alias(name, key, target, status):
    return {"alias": name, "normalized_alias": key, "target_concept_id": target, "status": status,
            "decision_ref": "", "source_ref": ZERO_REF}


def review(decision_id, subject, decision, definition_hash="", **extra):
    return {"decision_id": decision_id, "subject_type": "concept", "subject_id": subject, "decision": decision,
            "rationale": "", "reviewer": "r", "reviewed_at": "t", "definition_hash": definition_hash, **extra}


def build_input(concepts, approval="candidate", **overrides):
    base = {"org_id": "acme", "domain_id": "sales", "pack_version": "2.0.0", "meaning_version": "1.0.0",
            "approval": approval, "concepts": concepts, "relations": [], "metrics": [], "dimensions": [],
            "units": [], "aliases": [], "mapping_rules": [], "review_records": [],
            "allow_first_approved_version": True, "source_graph_hash": "sha256:graph"}
    base.update(overrides)
    return base


def build(source):
    pack_json, findings = build_semantic_pack(json.dumps(source))
    return pack_json, [json.loads(text) for text in findings]


def summary(findings):
    return [(f["code"], f["severity"], f["semantic_truth"], f["message"], f["recoverability_hint"]) for f in findings]


def test_structural_findings_in_step_order_and_their_json_text():
    concepts = [
        concept("c1", "Order  Line"), concept("c2", " Order Line", owner=""), concept("c1", "Order Line"),
        concept("c3", "order line"), concept("c4", "Nameless", text="", owner=""),
        concept("c5", "Draft", status="proposed", text="", owner=""),
    ]
    source = build_input(concepts, aliases=[alias("Ghost", "ghost", "nowhere", "blocked")])
    pack_json, texts = build_semantic_pack(json.dumps(source))
    findings = [json.loads(text) for text in texts]
    assert summary(findings) == [
        ("duplicate_concept_id", "error", "invalid", "Duplicate concept ID: 'c1'", "Rename duplicate concepts"),
        ("duplicate_canonical_name", "error", "invalid",
         "Duplicate canonical name ' Order Line' for concepts 'c1' and 'c2'", "Ensure canonical names are unique"),
        ("missing_definition", "warning", "unknown", "Active concept 'c4' missing definition", "Add definition text"),
        ("missing_owner", "warning", "unknown", "Active concept 'c2' missing owner", "Assign an owner"),
        ("missing_owner", "warning", "unknown", "Active concept 'c4' missing owner", "Assign an owner"),
        ("unknown_concept", "error", "invalid", "Alias 'Ghost' targets missing concept 'nowhere'",
         "Add the target concept"),
    ]
    assert texts[0] == (
        '{"code":"duplicate_concept_id","severity":"error","semantic_truth":"invalid",'
        '"message":"Duplicate concept ID: \'c1\'","source_ref":{"uri":"glimmerwold://semantic-pack/acme/sales/2.0.0",'
        '"start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0},'
        '"pack_ref":{"pack_id":"acme/sales/2.0.0","pack_content_hash":"","path_or_uri":"","priority":0},'
        '"suggestions":[],"recoverability_hint":"Rename duplicate concepts"}'
    )
    # A candidate build with errors still yields its pack, with both c1 entries.
    assert [c["id"] for c in json.loads(pack_json)["concepts"]] == ["c1", "c1", "c2", "c3", "c4", "c5"]


def test_alias_groups_conflicts_first_then_advisories_last():
    concepts = [concept("a", "A"), concept("b", "B"), concept("c", "C")]
    aliases = [
        alias("Zed", "zz", "a", "ambiguous"), alias("Zee", "zz", "b", "ambiguous"),  # stale keys, grouped as given
        alias("M1", "m", "a", "approved"), alias("M2", "m", "b", "ambiguous"),
        alias("S1", "same", "c", "approved"), alias("S2", "same", "c", "deprecated"),
        alias("B1", "blk", "a", "approved"), alias("B2", "blk", "b", "blocked"),
        alias("Amb", "amb", "a", "ambiguous"), alias("Amb2", "amb", "c", "ambiguous"),
    ]
    pack_json, findings = build(build_input(concepts, aliases=aliases))
    assert summary(findings) == [
        ("alias_conflict", "error", "invalid",
         "Alias conflict for key 'm': multiple targets through approved/deprecated entries",
         "Resolve conflicting aliases"),
        ("ambiguous_alias_group", "warning", "unknown", "Ambiguous-only alias group for key 'amb'", ""),
        ("ambiguous_alias_group", "warning", "unknown", "Ambiguous-only alias group for key 'zz'", ""),
    ]
    keys = {a["alias"]: a["normalized_alias"] for a in json.loads(pack_json)["aliases"]}
    assert keys["Zed"] == "Zed" and keys["M2"] == "M2"


def test_rejected_build_drops_the_advisories():
    aliases = [alias("X", "amb", "a", "ambiguous"), alias("Y", "amb", "b", "ambiguous")]
    source = build_input([concept("a", "A"), concept("b", "B")], approval="approved", aliases=aliases,
                         review_records=[review("R1", "a", "approve")])
    pack_json, findings = build(source)
    assert pack_json == ""
    assert [f["code"] for f in findings] == ["unreviewed_concept"]
    candidate = dict(source, approval="candidate")
    assert [f["code"] for f in build(candidate)[1]] == ["ambiguous_alias_group"]


def test_approved_build_with_an_unreviewed_active_concept_is_rejected():
    source = build_input([concept("c1", "One")], approval="approved",
                         review_records=[review("R1", "c1", "reject")])
    pack_json, findings = build(source)
    assert pack_json == ""
    assert summary(findings) == [
        ("unreviewed_concept", "error", "unknown", "Concept 'c1' lacks review approval",
         "Add review decision for this concept"),
    ]


def test_review_gate_checks_the_latest_review_of_each_definition():
    concepts = [
        concept("c-drift", "Drift", definition_hash="h-current"),
        concept("c-amend", "Amend", definition_hash="h-new"),
        concept("c-dep", "Dep", status="deprecated", definition_hash="h-x"),
        concept("c-fresh", "Fresh"),  # hash computed by the build: not compared
    ]
    records = [
        review("R3", "c-drift", "approve", "h-current"),
        review("R4", "c-drift", "approve", "h-reviewed"),
        review("R5", "c-amend", "minor_amendment_no_semantic_change", "h-old",
               previous_definition_hash="h-old", new_definition_hash="h-new"),
        review("R6", "c-dep", "deprecate", "h-y"),
        {**review("R7", "c-fresh", "approve", "h-z"), "subject_type": "relation"},
    ]
    _, findings = build(build_input(concepts, approval="approved", review_records=records))
    hint = "Re-review or record minor_amendment_no_semantic_change"
    assert summary(findings) == [
        ("unreviewed_concept", "error", "unknown",
         "Definition hash mismatch for 'c-drift': reviewed='h-reviewed', current='h-current'", hint),
        ("unreviewed_concept", "error", "unknown",
         "Definition hash mismatch for 'c-dep': reviewed='h-y', current='h-x'", hint),
    ]


def test_minor_amendment_must_bridge_both_hashes():
    records = [review("R1", "c1", "minor_amendment_no_semantic_change", "h-old",
                      previous_definition_hash="h-other", new_definition_hash="h-new")]
    _, findings = build(build_input([concept("c1", "One", definition_hash="h-new")], approval="approved",
                                    review_records=records))
    assert [f["message"] for f in findings] == [
        "Definition hash mismatch for 'c1': reviewed='h-old', current='h-new'"]


def test_approved_build_with_warnings_only_is_built():
    source = build_input([concept("c1", "One", text="", owner="")], approval="approved",
                         review_records=[review("R1", "c1", "approve")])
    pack_json, findings = build(source)
    assert json.loads(pack_json)["trust"] == {"approval_state": "approved", "signature_state": "unsigned"}
    assert [f["code"] for f in findings] == ["missing_definition", "missing_owner"]


def test_first_approved_build_needs_a_baseline_or_the_allowance():
    source = build_input([concept("c1", "One")], approval="approved", allow_first_approved_version=False,
                         review_records=[review("R1", "c1", "approve")])
    pack_json, findings = build(source)
    assert pack_json == ""
    assert summary(findings) == [
        ("meaning_version_baseline_missing", "error", "unknown",
         "No previous pack provided for approved build; use --allow-first-approved-version for initial pack",
         "Provide --previous-pack or --allow-first-approved-version"),
    ]
    assert findings[0]["pack_ref"]["path_or_uri"] == "pack://acme/sales/2.0.0"
    candidate = dict(source, approval="candidate")
    assert build(candidate)[1] == []


NOT_BUMPED = "meaning_version_not_bumped"


@pytest.mark.parametrize(
    "previous_version, new_version, new_text, expected",
    [
        ("1.0.0", "1.0.0", "Defined", []),
        ("1.0.0", "1.1.0", "Changed", []),
        ("1.2", "1.2.0", "Changed",
         [(NOT_BUMPED, "error", "invalid", "meaning_fingerprint changed but meaning_version '1.2.0' did not increase "
           "from '1.2'", "Bump meaning_version (MAJOR.MINOR.PATCH)")]),
        ("1.2.0", "1.10.0", "Changed", []),
        ("2.0.0", "1.9.9", "Changed",
         [(NOT_BUMPED, "error", "invalid", "meaning_fingerprint changed but meaning_version '1.9.9' did not increase "
           "from '2.0.0'", "Bump meaning_version (MAJOR.MINOR.PATCH)")]),
        ("1.0.0", "1.0.0-rc", "Changed",
         [(NOT_BUMPED, "error", "invalid", "Invalid version format: meaning_version '1.0.0-rc' or previous "
           "meaning_version '1.0.0' contains non-numeric segments",
           "Use numeric-only version format (e.g., MAJOR.MINOR.PATCH)")]),
    ],
)
def test_meaning_version_against_the_previous_pack(previous_version, new_version, new_text, expected):
    previous = json.loads(build_semantic_pack(json.dumps(build_input([concept("c1", "One")])))[0])
    previous["meaning_version"] = previous_version
    source = build_input([concept("c1", "One", text=new_text)], meaning_version=new_version, previous_pack=previous)
    pack_json, findings = build(source)
    assert summary(findings) == expected
    for finding in findings:
        assert finding["pack_ref"] == {"pack_id": PACK_ID, "pack_content_hash": compute_pack_hash(pack_json),
                                       "path_or_uri": f"pack://{PACK_ID}", "priority": 0}
    # An approved build with the same fault is rejected.
    if expected:
        approved = dict(source, approval="approved", review_records=[review("R1", "c1", "approve")])
        assert build(approved)[0] == ""


CREATED_AT = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00$")


def test_assembled_pack_fields():
    before = datetime.now(timezone.utc)
    concepts = [concept("b", "Bee", definition_hash="sha256:given"), concept("a", "Ay")]
    pack_json, _ = build(build_input(concepts, aliases=[alias("  Big   Client ", "stale", "a", "approved")]))
    after = datetime.now(timezone.utc)
    pack = json.loads(pack_json)
    assert list(pack) == [
        "schema_version", "pack_id", "org_id", "domain_id", "pack_version", "meaning_version", "meaning_fingerprint",
        "source_graph_hash", "build_config_hash", "review_manifest_hash", "created_at", "generator", "trust",
        "concepts", "relations", "metrics", "dimensions", "units", "aliases", "mapping_rules", "compatibility",
    ]
    assert (pack["schema_version"], pack["pack_id"], pack["org_id"], pack["meaning_version"]) == (
        "0.3", PACK_ID, "acme", "1.0.0")
    assert pack["source_graph_hash"] == "sha256:graph"
    assert pack["generator"] == {"name": "kiv-core", "version": "0.3"}
    assert pack["trust"] == {"approval_state": "candidate", "signature_state": "unsigned"}
    assert pack["compatibility"] == {"glimmerwold_min_version": "0.3", "replaces_pack_ids": []}
    assert CREATED_AT.match(pack["created_at"]), pack["created_at"]
    created = datetime.fromisoformat(pack["created_at"])
    assert before - timedelta(seconds=1) <= created <= after + timedelta(seconds=1)
    fraction = pack["created_at"][19:-6]
    assert not fraction.endswith("000") or fraction == ""  # fewest digits that are exact
    assert [c["id"] for c in pack["concepts"]] == ["a", "b"]
    assert pack["concepts"][1]["definition"]["definition_hash"] == "sha256:given"
    assert pack["aliases"][0]["normalized_alias"] == "Big Client"
    assert SemanticPack.from_json(pack_json).to_json() == pack_json


@pytest.mark.parametrize(
    "text, fragment",
    [
        ("{}", "missing field `org_id` at line 1 column 2"),
        ("?", "expected value at line 1 column 1"),
        (json.dumps(build_input([], approval="final")), "unknown variant `final`, expected one of `candidate`, "
                                                        "`approved`, `rejected`"),
        (json.dumps({k: v for k, v in build_input([]).items() if k != "allow_first_approved_version"}),
         "missing field `allow_first_approved_version`"),
        (json.dumps(build_input([], previous_pack={"schema_version": "0.3"})), "missing field `pack_id`"),
    ],
)
def test_unreadable_build_input(text, fragment):
    with pytest.raises(ValueError) as raised:
        build_semantic_pack(text)
    assert str(raised.value).startswith("Invalid build input JSON: ")
    assert fragment in str(raised.value)


def test_build_result_shape_and_keyword_argument():
    result = build_semantic_pack(input_json=json.dumps(build_input([concept("c1", "One")])))
    assert isinstance(result, tuple) and len(result) == 2
    assert isinstance(result[0], str) and result[1] == []
    with pytest.raises(TypeError, match="argument 'input_json'"):
        build_semantic_pack(None)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        build_semantic_pack()  # type: ignore[call-arg]
