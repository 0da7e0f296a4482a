"""Pack content hashes and the build's hashes against an independent oracle: Python's json
(sorted keys, compact separators, no ASCII escaping) and hashlib, after the blanking and
ordering rules of canonical packs."""

import copy
import hashlib
import json
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from kiv_dsl import SemanticPack, build_semantic_pack, compute_pack_hash

ALIAS_STATUS_ORDER = ["approved", "deprecated", "ambiguous", "blocked"]
U64 = 2**64 - 1
U32 = 2**32 - 1


# ---- oracle ----------------------------------------------------------------------------


def canonical_text(value) -> str:
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def hash_text(data: str) -> str:
    return "sha256:" + hashlib.sha256(data.encode("utf-8")).hexdigest()


def drop_nulls(value):
    """Absent optional fields and null ones read the same and are never written."""
    if isinstance(value, dict):
        return {key: drop_nulls(item) for key, item in value.items() if item is not None}
    if isinstance(value, list):
        return [drop_nulls(item) for item in value]
    return value


def source_ref_key(ref):
    return (ref["uri"], ref["start_byte"], ref["end_byte"])


def oracle_content_hash(pack: dict) -> str:
    pack = drop_nulls(copy.deepcopy(pack))
    pack["created_at"] = ""
    pack["review_manifest_hash"] = ""
    trust = pack["trust"]
    for key in ("signed_by", "signature_alg", "signature"):
        trust.pop(key, None)
    trust["signature_state"] = "unsigned"
    for concept in pack["concepts"]:
        for key in ("examples", "counterexamples", "allowed_predicates", "valid_contexts"):
            concept[key] = sorted(concept[key])
    for array in ("concepts", "relations", "metrics", "dimensions", "units"):
        for entry in pack[array]:
            entry["source_refs"] = sorted(entry["source_refs"], key=source_ref_key)
    pack["concepts"].sort(key=lambda c: c["id"])
    pack["relations"].sort(key=lambda r: (r["id"], r["predicate"]))
    pack["metrics"].sort(key=lambda m: m["id"])
    pack["dimensions"].sort(key=lambda d: d["id"])
    pack["units"].sort(key=lambda u: (u["id"], u["symbol"]))
    pack["aliases"].sort(
        key=lambda a: (a["normalized_alias"], a["target_concept_id"], ALIAS_STATUS_ORDER.index(a["status"]))
    )
    pack["mapping_rules"].sort(key=lambda m: m["id"])
    return hash_text(canonical_text(pack))


def oracle_definition_hash(concept: dict) -> str:
    return hash_text(
        canonical_text(
            {
                "text": concept["definition"]["text"],
                "examples": sorted(concept["examples"]),
                "counterexamples": sorted(concept["counterexamples"]),
                "status": concept["status"],
            }
        )
    )


def oracle_fingerprint(concepts) -> str:
    entries = [
        {
            "subject_type": "concept",
            "subject_id": c["id"],
            "definition_hash": c["definition"]["definition_hash"],
            "status": c["status"],
            "decision_ref": c["definition"]["decision_ref"],
        }
        for c in concepts
    ]
    entries.sort(key=lambda e: (e["subject_type"], e["subject_id"]))
    return hash_text(canonical_text(entries))


REVIEW_FIELDS = [
    "decision_id", "subject_type", "subject_id", "decision", "rationale", "reviewer", "reviewed_at",
    "definition_hash", "previous_definition_hash", "new_definition_hash",
]


def oracle_manifest_hash(records) -> str:
    ordered = sorted(records, key=lambda r: r["decision_id"])
    declared = [{key: r[key] for key in REVIEW_FIELDS if r.get(key) is not None} for r in ordered]
    return hash_text(json.dumps(declared, separators=(",", ":"), ensure_ascii=False))


# ---- generated packs --------------------------------------------------------------------

texts = st.text(max_size=12)
small_texts = st.sampled_from(["a", "b", "B", "ab", "é", "a b", "\n", '"', "\\", "/", "\x00", "💡"])
keys = st.one_of(small_texts, texts)
source_refs = st.fixed_dictionaries(
    {
        "uri": small_texts,
        "start_byte": st.integers(0, U64),
        "end_byte": st.sampled_from([0, 1, U64]),
        "start_line": st.integers(0, U32),
        "start_col": st.integers(0, U32),
        "end_line": st.integers(0, U32),
        "end_col": st.integers(0, U32),
    }
)
ref_lists = st.lists(source_refs, max_size=3)
optional_texts = st.one_of(st.none(), texts)


def concept_strategy():
    return st.fixed_dictionaries(
        {
            "id": keys,
            "canonical_name": texts,
            "kind": st.sampled_from(["entity", "resource", "role", "flow", "policy", "metric", "dimension", "unit", "external"]),
            "status": st.sampled_from(["active", "proposed", "deprecated", "rejected", "external_only"]),
            "definition": st.fixed_dictionaries({"text": texts, "definition_hash": texts, "decision_ref": texts}),
            "owner": texts,
            "source_refs": ref_lists,
            "examples": st.lists(keys, max_size=4),
            "counterexamples": st.lists(keys, max_size=3),
            "allowed_predicates": st.lists(keys, max_size=3),
            "valid_contexts": st.lists(keys, max_size=3),
        }
    )


packs = st.fixed_dictionaries(
    {
        "schema_version": st.just("0.3"),
        "pack_id": texts,
        "org_id": texts,
        "domain_id": texts,
        "pack_version": texts,
        "meaning_version": texts,
        "meaning_fingerprint": texts,
        "source_graph_hash": texts,
        "build_config_hash": texts,
        "review_manifest_hash": texts,
        "created_at": texts,
        "generator": st.fixed_dictionaries({"name": texts, "version": texts}),
        "trust": st.fixed_dictionaries(
            {
                "approval_state": st.sampled_from(["candidate", "approved", "rejected"]),
                "signature_state": st.sampled_from(["unsigned", "signed", "invalid_signature"]),
                "signed_by": optional_texts,
                "signature_alg": optional_texts,
                "signature": optional_texts,
            }
        ),
        "concepts": st.lists(concept_strategy(), max_size=4),
        "relations": st.lists(
            st.fixed_dictionaries(
                {
                    "id": keys, "predicate": keys, "subject_id": texts, "object_id": texts,
                    "cardinality": optional_texts, "source_refs": ref_lists,
                }
            ),
            max_size=3,
        ),
        "metrics": st.lists(
            st.fixed_dictionaries(
                {"id": keys, "name": texts, "dimension_id": optional_texts, "unit_id": optional_texts, "source_refs": ref_lists}
            ),
            max_size=3,
        ),
        "dimensions": st.lists(st.fixed_dictionaries({"id": keys, "name": texts, "source_refs": ref_lists}), max_size=3),
        "units": st.lists(
            st.fixed_dictionaries({"id": keys, "symbol": keys, "dimension_id": texts, "source_refs": ref_lists}),
            max_size=3,
        ),
        "aliases": st.lists(
            st.fixed_dictionaries(
                {
                    "alias": texts, "normalized_alias": keys, "target_concept_id": keys,
                    "status": st.sampled_from(ALIAS_STATUS_ORDER), "confidence": optional_texts,
                    "decision_ref": texts, "source_ref": source_refs,
                }
            ),
            max_size=5,
        ),
        "mapping_rules": st.lists(
            st.fixed_dictionaries(
                {"id": keys, "source_term": texts, "target_concept_id": texts, "confidence": optional_texts, "decision_ref": texts}
            ),
            max_size=3,
        ),
        "compatibility": st.fixed_dictionaries(
            {
                "glimmerwold_min_version": texts,
                "glimmerwold_max_version": optional_texts,
                "lsp_min_version": optional_texts,
                "deprecated_after": optional_texts,
                "retired_after": optional_texts,
                "replaces_pack_ids": st.lists(keys, max_size=3),
            }
        ),
    }
)


@settings(max_examples=100, deadline=None)
@given(packs, st.randoms(use_true_random=False))
def test_content_hash_matches_the_oracle_for_any_order(pack, rng):
    expected = oracle_content_hash(pack)
    assert compute_pack_hash(json.dumps(pack)) == expected
    assert compute_pack_hash(json.dumps(pack, ensure_ascii=False, indent=1)) == expected
    shuffled = copy.deepcopy(pack)
    for array in ("concepts", "relations", "metrics", "dimensions", "units", "aliases", "mapping_rules"):
        rng.shuffle(shuffled[array])
    for concept in shuffled["concepts"]:
        rng.shuffle(concept["examples"])
        rng.shuffle(concept["source_refs"])
    shuffled["trust"]["signature"] = "re-signed"
    shuffled["created_at"] = "later"
    # Entries with equal sort keys keep their relative order, so the shuffled pack is
    # checked against its own oracle hash.
    assert compute_pack_hash(json.dumps(shuffled)) == oracle_content_hash(shuffled)
    assert SemanticPack.from_json(json.dumps(pack)).pack_content_hash() == expected


def sample_pack():
    return {
        "schema_version": "0.3", "pack_id": "acme/sales/1", "org_id": "acme", "domain_id": "sales",
        "pack_version": "1", "meaning_version": "1.0.0", "meaning_fingerprint": "sha256:f",
        "source_graph_hash": "sha256:g", "build_config_hash": "sha256:b", "review_manifest_hash": "sha256:r",
        "created_at": "2024-01-01T00:00:00+00:00", "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "candidate", "signature_state": "signed", "signed_by": "me",
                  "signature_alg": "ed25519", "signature": "sig"},
        "concepts": [
            {"id": "c2", "canonical_name": "Line", "kind": "entity", "status": "active",
             "definition": {"text": "A line\nof an order, café", "definition_hash": "", "decision_ref": ""},
             "owner": "o", "examples": ["b", "a"]},
            {"id": "c1", "canonical_name": "Order", "kind": "entity", "status": "active",
             "definition": {"text": "An order", "definition_hash": "", "decision_ref": ""}, "owner": "o"},
        ],
        "relations": [], "metrics": [], "dimensions": [], "units": [],
        "aliases": [], "mapping_rules": [], "compatibility": {},
    }


def with_defaults(pack):
    """The pack as the reader fills it: defaults of concepts and compatibility written out."""
    pack = copy.deepcopy(pack)
    for concept in pack["concepts"]:
        for key in ("source_refs", "examples", "counterexamples", "allowed_predicates", "valid_contexts"):
            concept.setdefault(key, [])
    pack["compatibility"].setdefault("glimmerwold_min_version", "")
    pack["compatibility"].setdefault("replaces_pack_ids", [])
    return pack


def test_defaults_and_unknown_keys_hash_like_their_written_form():
    pack = sample_pack()
    expected = oracle_content_hash(with_defaults(pack))
    assert compute_pack_hash(json.dumps(pack)) == expected
    noisy = sample_pack()
    noisy["unknown"] = {"deep": [1, 2.5, None]}
    noisy["concepts"][0]["extra"] = True
    noisy["trust"]["note"] = "x"
    assert compute_pack_hash(json.dumps(noisy)) == expected


@pytest.mark.parametrize(
    "change",
    [
        lambda p: p["trust"].update(approval_state="approved"),
        lambda p: p.update(meaning_fingerprint="sha256:other"),
        lambda p: p.update(build_config_hash="x"),
        lambda p: p.update(source_graph_hash="x"),
        lambda p: p["concepts"][0].update(owner="someone"),
        lambda p: p["compatibility"].update(replaces_pack_ids=["b", "a"]),
    ],
)
def test_meaningful_changes_change_the_hash(change):
    pack = sample_pack()
    changed = sample_pack()
    change(changed)
    assert compute_pack_hash(json.dumps(changed)) != compute_pack_hash(json.dumps(pack))
    assert compute_pack_hash(json.dumps(changed)) == oracle_content_hash(with_defaults(changed))


def test_signature_fields_and_time_do_not_enter_the_hash():
    signed = sample_pack()
    unsigned = sample_pack()
    unsigned["trust"] = {"approval_state": "candidate", "signature_state": "unsigned"}
    unsigned["created_at"] = "2030-12-31T00:00:00+00:00"
    unsigned["review_manifest_hash"] = ""
    assert compute_pack_hash(json.dumps(signed)) == compute_pack_hash(json.dumps(unsigned))


def build_input(**overrides):
    concepts = sample_pack()["concepts"]
    base = {
        "org_id": "acme", "domain_id": "sales", "pack_version": "1", "meaning_version": "1.0.0",
        "approval": "candidate", "concepts": concepts, "relations": [], "metrics": [], "dimensions": [],
        "units": [], "aliases": [], "mapping_rules": [],
        "review_records": [
            {"decision_id": "R2", "subject_type": "concept", "subject_id": "c1", "decision": "approve",
             "rationale": "ok", "reviewer": "ann", "reviewed_at": "2024-01-01", "definition_hash": "h",
             "new_definition_hash": "n"},
            {"decision_id": "R1", "subject_type": "concept", "subject_id": "c2", "decision": "reject",
             "rationale": "", "reviewer": "bo", "reviewed_at": "2024-01-02", "definition_hash": "h",
             "previous_definition_hash": None},
        ],
        "allow_first_approved_version": False, "source_graph_hash": "sha256:graph",
    }
    base.update(overrides)
    return base


def test_built_pack_carries_the_oracle_hashes():
    source = build_input()
    pack_json, findings = build_semantic_pack(json.dumps(source))
    assert findings == []
    pack = json.loads(pack_json)
    by_id = {c["id"]: c for c in with_defaults({"concepts": source["concepts"], "compatibility": {}})["concepts"]}
    for concept in pack["concepts"]:
        assert concept["definition"]["definition_hash"] == oracle_definition_hash(by_id[concept["id"]])
    assert pack["meaning_fingerprint"] == oracle_fingerprint(pack["concepts"])
    assert pack["review_manifest_hash"] == oracle_manifest_hash(source["review_records"])
    assert pack["build_config_hash"] == hash_text("{}")
    assert compute_pack_hash(pack_json) == oracle_content_hash(pack)
    # The built pack is stored in canonical order.
    assert [c["id"] for c in pack["concepts"]] == ["c1", "c2"]
    assert pack["concepts"][1]["examples"] == ["a", "b"]


def test_manifest_of_no_reviews_and_hashes_independent_of_build_time():
    first, _ = build_semantic_pack(json.dumps(build_input(review_records=[])))
    second, _ = build_semantic_pack(json.dumps(build_input(review_records=[])))
    assert json.loads(first)["review_manifest_hash"] == hash_text("[]")
    assert compute_pack_hash(first) == compute_pack_hash(second)


def test_supplied_definition_hash_is_kept_and_owner_does_not_matter():
    concepts = sample_pack()["concepts"]
    concepts[0]["definition"]["definition_hash"] = "sha256:given"
    pack = json.loads(build_semantic_pack(json.dumps(build_input(concepts=concepts)))[0])
    assert {c["id"]: c["definition"]["definition_hash"] for c in pack["concepts"]}["c2"] == "sha256:given"
    reowned = sample_pack()["concepts"]
    reowned[1]["owner"] = "somebody else"
    a = json.loads(build_semantic_pack(json.dumps(build_input()))[0])
    b = json.loads(build_semantic_pack(json.dumps(build_input(concepts=reowned)))[0])
    assert a["meaning_fingerprint"] == b["meaning_fingerprint"]


def test_reordering_entries_with_distinct_keys_keeps_the_hash():
    pack = sample_pack()
    pack["aliases"] = [
        {"alias": n, "normalized_alias": k, "target_concept_id": t, "status": s, "decision_ref": "",
         "source_ref": {"uri": "u", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0,
                        "end_line": 0, "end_col": 0}}
        for n, k, t, s in [("x", "k", "c1", "blocked"), ("y", "k", "c1", "approved"), ("z", "k", "c0", "ambiguous"),
                           ("w", "K", "c9", "deprecated")]
    ]
    expected = compute_pack_hash(json.dumps(pack))
    rng = random.Random(7)
    for _ in range(5):
        rng.shuffle(pack["aliases"])
        rng.shuffle(pack["concepts"])
        for concept in pack["concepts"]:
            rng.shuffle(concept.get("examples", []))
        assert compute_pack_hash(json.dumps(pack)) == expected
