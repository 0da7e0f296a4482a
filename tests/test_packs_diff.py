"""diff_packs: classifications, entry texts, the order of entries (breaking first, then by
subject id) and the summary counts."""

import json

import pytest

from kiv_dsl import diff_packs

ZERO_COUNTS = {"additive_count": 0, "definitional_change_count": 0, "deprecating_count": 0, "breaking_count": 0,
               "governance_critical_count": 0, "signature_only_count": 0}


def concept(concept_id, status="active", definition_hash="sha256:d", name=None, **extra):
    return {"id": concept_id, "canonical_name": name or f"Name {concept_id}", "kind": "entity", "status": status,
            "definition": {"text": "T", "definition_hash": definition_hash, "decision_ref": ""}, "owner": "o", **extra}


def make_pack(concepts, pack_id="acme/sales/1", meaning_version="1.0.0", fingerprint="sha256:f", **fields):
    pack = {
        "schema_version": "0.3", "pack_id": pack_id, "org_id": "acme", "domain_id": "sales", "pack_version": "1",
        "meaning_version": meaning_version, "meaning_fingerprint": fingerprint, "source_graph_hash": "",
        "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
        "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "candidate", "signature_state": "unsigned"},
        "concepts": concepts, "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
        "mapping_rules": [], "compatibility": {},
    }
    pack.update(fields)
    return json.dumps(pack)


def diff(old, new):
    return json.loads(diff_packs(old, new))


def entries(old, new):
    return [(e["classification"], e["subject_type"], e["subject_id"], e["detail"]) for e in diff(old, new)["entries"]]


def test_a_pack_diffed_with_itself_has_no_entries_and_zero_counts():
    pack = make_pack([concept("a"), concept("b", status="deprecated")])
    assert diff_packs(pack, pack) == (
        '{"old_pack_id":"acme/sales/1","new_pack_id":"acme/sales/1","entries":[],"summary":'
        '{"additive_count":0,"definitional_change_count":0,"deprecating_count":0,"breaking_count":0,'
        '"governance_critical_count":0,"signature_only_count":0}}')


def test_json_text_key_order_and_pack_ids():
    text = diff_packs(make_pack([], pack_id="old/id"), make_pack([concept("a", name='Q"é')], pack_id="new/id"))
    assert text == (
        '{"old_pack_id":"old/id","new_pack_id":"new/id","entries":[{"classification":"additive",'
        '"subject_type":"concept","subject_id":"a","detail":"Added concept \'Q\\"é\' (active)"}],'
        '"summary":{"additive_count":1,"definitional_change_count":0,"deprecating_count":0,"breaking_count":0,'
        '"governance_critical_count":0,"signature_only_count":0}}')


@pytest.mark.parametrize("old_concepts, new_concepts, expected", [
    pytest.param([], [concept("a", status="proposed")],
                 [("additive", "concept", "a", "Added concept 'Name a' (proposed)")], id="added"),
    pytest.param([concept("a")], [],
                 [("breaking", "concept", "a", "Removed concept 'Name a' (was active)")], id="removed active"),
    pytest.param([concept("a", status="deprecated")], [],
                 [("deprecating", "concept", "a", "Removed concept 'Name a' (was deprecated)")], id="removed deprecated"),
    pytest.param([concept("a", status="proposed")], [],
                 [("deprecating", "concept", "a", "Removed concept 'Name a' (was proposed)")], id="removed proposed"),
    pytest.param([concept("a")], [concept("a", status="proposed")],
                 [("governance_critical", "concept", "a", "Status changed: active -> proposed")], id="to proposed"),
    pytest.param([concept("a")], [concept("a", status="deprecated")],
                 [("deprecating", "concept", "a", "Status changed: active -> deprecated")], id="to deprecated"),
    pytest.param([concept("a")], [concept("a", status="rejected")],
                 [("breaking", "concept", "a", "Status changed: active -> rejected")], id="to rejected"),
    pytest.param([concept("a", status="deprecated")], [concept("a", status="external_only")],
                 [("governance_critical", "concept", "a", "Status changed: deprecated -> external_only")],
                 id="to external only"),
    pytest.param([concept("a")], [concept("a", name="Renamed", owner="x", kind="role", examples=["e"])], [],
                 id="other concept fields are not compared"),
    pytest.param([concept("a", definition_hash="sha256:1")], [concept("a", definition_hash="sha256:2")],
                 [("definitional_change", "concept", "a",
                   "Definition changed for 'a' (hash sha256:1 -> sha256:2)")],
                 id="definition change with the same fingerprint"),
])
def test_concept_changes(old_concepts, new_concepts, expected):
    assert entries(make_pack(old_concepts), make_pack(new_concepts)) == expected


@pytest.mark.parametrize("old_version, new_version, bumped", [
    ("1.0.0", "1.1.0", True),
    ("1.2.0", "1.10.0", True),
    ("1.0.0", "1.0.0", False),
    ("1.2", "1.2.0", False),
    ("2.0.0", "1.9.9", False),
    ("1.0.0", "1.0.1-rc", False),
    ("x", "2", False),
])
def test_meaning_change_needs_a_higher_meaning_version(old_version, new_version, bumped):
    old = make_pack([concept("a", definition_hash="sha256:1")], meaning_version=old_version, fingerprint="sha256:f1")
    new = make_pack([concept("a", definition_hash="sha256:2")], meaning_version=new_version, fingerprint="sha256:f2")
    definition = "Definition changed for 'a' (hash sha256:1 -> sha256:2)"
    if bumped:
        assert entries(old, new) == [("definitional_change", "concept", "a", definition)]
    else:
        pack_entry = ("breaking", "pack", "meaning_fingerprint",
                      f"meaning_fingerprint changed without meaning_version increase ({old_version} vs {new_version})")
        assert entries(old, new) == [("breaking", "concept", "a", definition), pack_entry]


def test_unbumped_fingerprint_change_alone_gives_the_pack_entry():
    old = make_pack([concept("a")], fingerprint="sha256:f1")
    new = make_pack([concept("a")], fingerprint="sha256:f2")
    assert entries(old, new) == [("breaking", "pack", "meaning_fingerprint",
                                  "meaning_fingerprint changed without meaning_version increase (1.0.0 vs 1.0.0)")]


def test_order_is_by_rank_then_subject_id_with_definition_before_status():
    old = make_pack([concept("z"), concept("m", definition_hash="sha256:1"), concept("b"), concept("k"),
                     concept("y", status="deprecated")], fingerprint="sha256:f1")
    new = make_pack([concept("a"), concept("c"), concept("m", status="rejected", definition_hash="sha256:2"),
                     concept("b", status="proposed"), concept("k", status="deprecated"), concept("n")],
                    fingerprint="sha256:f2")
    result = diff(old, new)
    assert [(e["classification"], e["subject_id"]) for e in result["entries"]] == [
        ("breaking", "m"), ("breaking", "m"), ("breaking", "meaning_fingerprint"), ("breaking", "z"),
        ("governance_critical", "b"), ("deprecating", "k"), ("deprecating", "y"),
        ("additive", "a"), ("additive", "c"), ("additive", "n"),
    ]
    assert result["entries"][0]["detail"].startswith("Definition changed")
    assert result["entries"][1]["detail"] == "Status changed: active -> rejected"
    assert result["summary"] == dict(ZERO_COUNTS, additive_count=3, deprecating_count=2, breaking_count=4,
                                     governance_critical_count=1)


def test_a_later_concept_with_a_repeated_id_replaces_the_earlier_one():
    old = make_pack([concept("a", status="deprecated"), concept("a")])
    new = make_pack([concept("a", status="proposed"), concept("a", status="deprecated")])
    assert entries(old, new) == [("deprecating", "concept", "a", "Status changed: active -> deprecated")]


def test_entries_and_subject_ids_compare_bytewise():
    old = make_pack([])
    new = make_pack([concept("é"), concept("Z"), concept("a")])
    assert [e[2] for e in entries(old, new)] == ["Z", "a", "é"]


def test_unreadable_packs_are_reported_old_first():
    good = make_pack([])
    with pytest.raises(ValueError, match=r"^Invalid old pack JSON: .*missing field `schema_version`"):
        diff_packs("{}", "{}")
    with pytest.raises(ValueError, match=r"^Invalid new pack JSON: "):
        diff_packs(good, "not json")
    with pytest.raises(TypeError, match="argument 'new_json'"):
        diff_packs(good, None)  # type: ignore[arg-type]
    assert diff_packs.__text_signature__ == "(old_json, new_json)"
    assert json.loads(diff_packs(new_json=good, old_json=good))["entries"] == []
