"""Authority decisions: the working fact set, trust checks, derivation, candidate
selection, per-policy evaluation, resolution steps, reason codes and the trace."""

import datetime
import json
import re
import uuid

import pytest
import xxhash

from kiv_dsl import AuthorityEnvironment

NOW = datetime.datetime.now(datetime.timezone.utc)
RECENT = (NOW - datetime.timedelta(seconds=5)).isoformat()
LONG_AGO = "2001-01-01T00:00:00Z"
FAR_FUTURE = "2999-01-01T00:00:00Z"

TRACE_KEYS = [
    "decision_id",
    "request_id",
    "ir_hash",
    "pack_hashes",
    "resolver_version",
    "resolver_semantics_version",
    "resolver_semantics_hash",
    "specificity_profile_id",
    "specificity_profile_hash",
    "specificity_profile_source",
    "specificity_profile_conflicts",
    "unknown_handling_config_hash",
    "compatibility_lowering_version",
    "action_request_hash",
    "fact_envelopes",
    "fact_trust_decisions",
    "derived_fact_lineage",
    "candidate_policies",
    "applicable_policies",
    "incomparable_policies",
    "unknown_decisions",
    "compatibility_lowering_decisions",
    "conflict_resolution_steps",
    "final_decision",
    "claim_level",
    "validation_suite_ref",
    "created_at",
]


def policy(policy_id, modality="Permission", priority=0, applies_to=None, **extra):
    record = {
        "policy_id": policy_id,
        "modality": modality,
        "priority": priority,
        "applies_to": {} if applies_to is None else applies_to,
        "semantics_version": "1",
    }
    if modality == "Override":
        record["override_spec"] = {"permits": []}
    record.update(extra)
    return record


def pack(*policies, pack_id="pack", pack_hash="pack-hash"):
    return {
        "id": pack_id,
        "version": "1.0.0",
        "semantics_version": "1",
        "required_specificity_profile": "profile",
        "policies": list(policies),
        "hash": pack_hash,
    }


def source(source_id, source_class, allowed_paths, **extra):
    record = {
        "id": source_id,
        "source_class": source_class,
        "allowed_paths": allowed_paths,
        "max_response_latency_ms": 100,
    }
    record.update(extra)
    return record


def transform(transform_id, inputs, output, version="1"):
    return {
        "id": transform_id,
        "version": version,
        "hash": f"{transform_id}-hash",
        "inputs": [{"fact_path": path, "source_classes": []} for path in inputs],
        "output": {"fact_path": output},
        "purity": {"side_effects": False, "global_state_access": False},
        "determinism_tests": [],
    }


def config(packs=(), sources=(), transforms=(), strict=False, unknown=None, dimensions=("actor", "resource")):
    defaults = {"permission": "deny", "prohibition": "deny", "obligation": "escalate", "override_": "deny"}
    defaults.update(unknown or {})
    return json.dumps(
        {
            "resolver_semantics_version": "1",
            "specificity_profile": {
                "id": "profile",
                "dimensions": list(dimensions),
                "scoring_rules": {"actor": 1},
                "hash": "profile-hash",
            },
            "unknown_handling": {key: {"default": value} for key, value in defaults.items()},
            "fact_sources": list(sources),
            "fact_transforms": list(transforms),
            "authority_packs": list(packs),
            "strict_mode": strict,
            "compatibility_lowering_version": "lowering-1",
            "resolver_version": "resolver-1",
        }
    )


def request(operation="read", actor=None, resource=None, context=None, request_id="req-1"):
    record = {
        "request_id": request_id,
        "actor": actor or {"id": "alice", "role": "analyst"},
        "operation": operation,
        "resource": resource or {"id": "doc-1", "type": "document"},
        "requested_at": "2024-05-01T12:00:00Z",
    }
    if context is not None:
        record["context"] = context
    return json.dumps(record)


def fact(path, value, source_class, source_id, observed_at=RECENT, **extra):
    record = {
        "path": path,
        "value": value,
        "source_class": source_class,
        "source_id": source_id,
        "observed_at": observed_at,
    }
    record.update(extra)
    return record


def environment(config_json):
    env = AuthorityEnvironment(config_json)
    env.validate()
    return env


def decide(config_json, request_json=None, facts=None):
    env = environment(config_json)
    if facts is None:
        trace_json, decision_json = env.evaluate(request_json or request())
    else:
        trace_json, decision_json = env.evaluate(request_json or request(), json.dumps(facts))
    return json.loads(trace_json), json.loads(decision_json)


def h(text):
    return xxhash.xxh64(text.encode("utf-8"), seed=0).hexdigest()


def steps(trace):
    return [(s["step"], s["policy_id"], s["result"]) for s in trace["conflict_resolution_steps"]]


# ---- the decision and the trace ----


def test_single_prohibition_denies():
    trace, decision = decide(config([pack(policy("p7", "Prohibition", applies_to={"action": "delete"}))]), request("delete"))
    assert decision["final_decision"] == "deny"
    assert decision["reason_code"] == "denied_by_p7"
    assert steps(trace) == [("single_applicable", "p7", "Deny")]
    assert trace["candidate_policies"] == ["p7"]
    assert trace["applicable_policies"] == ["p7"]


def test_no_candidate_is_not_applicable():
    trace, decision = decide(config([pack(policy("p7", "Prohibition", applies_to={"action": "delete"}))]), request("read"))
    assert decision["final_decision"] == "not_applicable"
    assert decision["reason_code"] == "no_applicable_policy"
    assert trace["candidate_policies"] == []
    assert trace["applicable_policies"] == []
    assert trace["conflict_resolution_steps"] == []
    assert trace["ir_hash"] == h("[]")


def test_decision_record_keys_and_identifiers():
    env = environment(config([pack(policy("p"))]))
    first_trace, first_decision = (json.loads(t) for t in env.evaluate(request()))
    second_trace, _ = (json.loads(t) for t in env.evaluate(request()))
    assert list(first_decision) == [
        "decision_id",
        "request_id",
        "final_decision",
        "reason_code",
        "trace_ref",
        "operator_action_hint",
    ]
    assert first_decision["operator_action_hint"] is None
    assert first_decision["request_id"] == "req-1"
    decision_id = uuid.UUID(first_decision["decision_id"])
    assert decision_id.version == 4
    assert str(decision_id) == first_decision["decision_id"]
    assert first_decision["trace_ref"] == first_decision["decision_id"] == first_trace["decision_id"]
    assert first_trace["decision_id"] != second_trace["decision_id"]


def test_trace_keys_fixed_fields_and_hashes():
    packs = [
        pack(policy("a", applies_to={"action": "read"}), policy("zzz", applies_to={"action": "none"}), pack_hash="h1"),
        pack(policy("b\"é"), pack_id="second", pack_hash="h2"),
    ]
    resource = {"type": "document", "owner": "bob", "id": "doc-1", "labels": {"z": 1, "a": [True, None]}}
    trace, decision = decide(config(packs), request(resource=resource, request_id="r:ü"))
    assert list(trace) == TRACE_KEYS
    assert trace["request_id"] == "r:ü"
    assert trace["ir_hash"] == h('["a","b\\"é"]')
    assert trace["pack_hashes"] == ["h1", "h2"]
    assert trace["resolver_version"] == "resolver-1"
    assert trace["resolver_semantics_version"] == "1"
    assert trace["resolver_semantics_hash"] == h("1")
    assert trace["specificity_profile_id"] == "profile"
    assert trace["specificity_profile_hash"] == "profile-hash"
    assert trace["specificity_profile_source"] == "environment"
    assert trace["specificity_profile_conflicts"] == []
    assert trace["unknown_handling_config_hash"] == h(
        '{"permission":{"default":"deny"},"prohibition":{"default":"deny"},'
        '"obligation":{"default":"escalate"},"override_":{"default":"deny"}}'
    )
    assert trace["compatibility_lowering_version"] == "lowering-1"
    resource_text = '{"id":"doc-1","type":"document","labels":{"a":[true,null],"z":1},"owner":"bob"}'
    assert trace["action_request_hash"] == h(f"r:ü:alice:read:{resource_text}")
    assert trace["incomparable_policies"] == []
    assert trace["compatibility_lowering_decisions"] == []
    assert trace["final_decision"] == decision["final_decision"] == "escalate"
    assert trace["claim_level"] == "AuditBacked"
    assert trace["validation_suite_ref"] is None


def test_action_request_hash_without_resource_id():
    trace, _ = decide(config(), request(resource={"type": "document"}))
    assert trace["action_request_hash"] == h('req-1:alice:read:{"type":"document"}')


def test_created_at_is_utc_with_offset():
    before = datetime.datetime.now(datetime.timezone.utc)
    trace, _ = decide(config())
    after = datetime.datetime.now(datetime.timezone.utc)
    created_at = trace["created_at"]
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00", created_at)
    # Python reads at most microseconds; cut a nanosecond fraction to six digits.
    parsed = datetime.datetime.fromisoformat(re.sub(r"(\.\d{6})\d{3}", r"\1", created_at))
    assert before - datetime.timedelta(seconds=1) <= parsed <= after + datetime.timedelta(seconds=1)


# ---- candidates ----


@pytest.mark.parametrize(
    "applies_to, candidate",
    [
        ({}, True),
        ({"action": "read"}, True),
        ({"action": "write"}, False),
        ({"actor.id": "alice", "actor.role": "analyst"}, True),
        ({"actor.role": None}, False),
        ({"resource.id": "doc-1", "resource.type": "document"}, True),
        ({"resource.id": None}, False),
        ({"owner": "bob"}, True),
        ({"owner": "eve"}, False),
        ({"size": 3}, True),
        ({"size": 3.0}, False),
        ({"missing": None}, True),
        ({"missing": "x"}, False),
        ({"action": ["read"]}, False),
    ],
)
def test_structural_predicates(applies_to, candidate):
    trace, _ = decide(
        config([pack(policy("p", applies_to=applies_to))]),
        request(resource={"id": "doc-1", "type": "document", "owner": "bob", "size": 3}),
    )
    assert trace["candidate_policies"] == (["p"] if candidate else [])


def test_null_role_matches_absent_role():
    trace, _ = decide(config([pack(policy("p", applies_to={"actor.role": None}))]), request(actor={"id": "bob"}))
    assert trace["candidate_policies"] == ["p"]


def test_candidates_keep_pack_then_policy_order():
    packs = [pack(policy("b"), policy("a"), pack_id="one"), pack(policy("c"), pack_id="two")]
    trace, _ = decide(config(packs))
    assert trace["candidate_policies"] == ["b", "a", "c"]
    assert trace["ir_hash"] == h('["b","a","c"]')


# ---- evaluation of candidates and unknown handling ----


def test_unknown_condition_uses_the_modality_default():
    trace, decision = decide(config([pack(policy("p", "Prohibition", when={"account.locked": True}))]))
    assert decision["final_decision"] == "deny"
    assert trace["applicable_policies"] == ["p"]
    assert trace["unknown_decisions"] == [
        {
            "policy_id": "p",
            "unknown_handling_applied": True,
            "unknown_modality": "Prohibition",
            "unknown_default_result": "deny",
            "unknown_reason": "unknown",
            "affected_fact_paths": [],
            "fact_source_ids": [],
            "availability_classification": "availability_failure",
        }
    ]


def test_unmet_requirement_is_a_caller_omission():
    requirement = {"fact_path": "actor.clearance", "allowed_source_classes": ["system_of_record"]}
    other = {"fact_path": "actor.team", "allowed_source_classes": ["system_of_record"]}
    trace, decision = decide(
        config(
            [pack(policy("p", requires_fact=[requirement, other], when={"never": "looked at"}))],
            unknown={"permission": "not_applicable"},
        ),
        request(context={"actor": {"team": "x"}}),
    )
    assert decision["final_decision"] == "not_applicable"
    assert decision["reason_code"] == "no_applicable_policy_after_evaluation"
    assert trace["applicable_policies"] == []
    assert trace["conflict_resolution_steps"] == []
    [unknown] = trace["unknown_decisions"]
    assert unknown["unknown_reason"] == "missing"
    assert unknown["availability_classification"] == "caller_omission"
    assert unknown["affected_fact_paths"] == ["actor.clearance", "actor.team"]
    assert unknown["unknown_default_result"] == "not_applicable"


def test_reject_only_from_an_unknown_default():
    trace, decision = decide(
        config([pack(policy("o", "Obligation", when={"x": 1}))], unknown={"obligation": "reject"}),
    )
    assert decision["final_decision"] == "reject"
    assert decision["reason_code"] == "rejected_by_o"
    assert steps(trace) == [("single_applicable", "o", "Reject")]


@pytest.mark.parametrize(
    "status, outcome",
    [("open", "allow"), ("locked", "not_applicable"), (None, "deny")],
)
def test_not_equal_condition(status, outcome):
    trace, decision = decide(
        config([pack(policy("p", when={"status": {"__neq": "locked"}}))]),
        request(context={"status": status}),
    )
    assert decision["final_decision"] == outcome
    assert len(trace["unknown_decisions"]) == (1 if status is None else 0)


@pytest.mark.parametrize(
    "when, context, outcome",
    [
        ({}, {}, "allow"),
        ({"a": 1, "b": 2}, {"a": 1, "b": 2}, "allow"),
        ({"a": 1, "b": 2}, {"a": 1, "b": 3}, "not_applicable"),
        # A failing entry wins over an unknown one.
        ({"a": 1, "b": 2}, {"b": 3}, "not_applicable"),
        ({"a": 1, "b": 2}, {"b": 2}, "deny"),
        ({"a": 1}, {"a": 1.0}, "not_applicable"),
        ({"a": {"k": [1, None]}}, {"a": {"k": [1, None]}}, "deny"),  # objects are descended into, "a" is unknown
        ({"a.k": [1, None]}, {"a": {"k": [1, None]}}, "allow"),
    ],
)
def test_conditions(when, context, outcome):
    _, decision = decide(config([pack(policy("p", when=when))]), request(context=context))
    assert decision["final_decision"] == outcome


# ---- resolution ----


def test_prohibition_wins_over_permission():
    trace, decision = decide(config([pack(policy("allow-all", priority=100), policy("deny-all", "Prohibition"))]))
    assert decision["final_decision"] == "deny"
    assert steps(trace) == [
        ("modality_precedence", "deny-all", "modality_rank=4"),
        ("modality_resolved", "deny-all", "Deny"),
    ]
    assert decision["reason_code"] == "denied_by_deny-all"


def test_override_wins_over_prohibition():
    trace, decision = decide(config([pack(policy("d", "Prohibition"), policy("o", "Override", priority=-9))]))
    assert decision["final_decision"] == "allow"
    assert steps(trace) == [("modality_precedence", "o", "modality_rank=5"), ("modality_resolved", "o", "Allow")]


def test_priority_filter():
    trace, decision = decide(config([pack(policy("low", "Prohibition", priority=5), policy("high", "Prohibition", priority=10))]))
    assert steps(trace) == [
        ("modality_precedence", "low,high", "modality_rank=4"),
        ("priority_filter", "high", "priority=10"),
        ("highest_priority", "high", "Deny"),
    ]
    assert decision["reason_code"] == "denied_by_high"


def test_specificity_resolves():
    general = policy("general", priority=1, applies_to={"actor.id": "alice"})
    specific = policy("specific", priority=1, applies_to={"actor.id": "alice", "resource.type": "document"})
    trace, decision = decide(config([pack(general, specific)]))
    assert steps(trace)[-1] == ("specificity_resolved", "specific", "Allow")
    assert steps(trace)[1] == ("priority_filter", "general,specific", "priority=1")
    assert decision["reason_code"] == "allowed_by_specific"


def test_condition_dimension_counts_when_entries():
    plain = policy("plain")
    conditioned = policy("conditioned", when={"x": 1})
    trace, _ = decide(config([pack(plain, conditioned)], dimensions=["condition"]), request(context={"x": 1}))
    assert steps(trace)[-1] == ("specificity_resolved", "conditioned", "Allow")


def test_incomparable_specificity_escalates():
    trace, decision = decide(config([pack(policy("a"), policy("b"), policy("c", priority=-1))]))
    assert decision["final_decision"] == "escalate"
    assert decision["reason_code"] == "escalated_by_a,b"
    assert steps(trace)[-1] == ("specificity_incomparable", "a,b", "incomparable")
    assert trace["incomparable_policies"] == []


def test_incomparable_specificity_fails_in_strict_mode():
    env = environment(config([pack(policy("a"), policy("b"))], strict=True))
    with pytest.raises(ValueError) as raised:
        env.evaluate(request())
    assert str(raised.value) == "Evaluation error: [SpecificityConflict] Incomparable specificity between 'a' and 'b'"


# ---- facts: context, trust, replacement ----


def test_context_facts_depth_first_in_key_order():
    trace, _ = decide(config(), request(context={"tags": ["a", "b"], "risk": {"score": 5, "empty": {}}}))
    assert trace["fact_envelopes"] == [
        {"path": "risk.score", "source_class": "caller_supplied", "source_id": "caller", "trusted": False},
        {"path": "tags", "source_class": "caller_supplied", "source_id": "caller", "trusted": False},
    ]
    assert trace["fact_trust_decisions"] == []


@pytest.mark.parametrize("context", [None, [1, 2], "text", 5])
def test_context_that_is_not_an_object_gives_no_facts(context):
    trace, _ = decide(config(), request(context=context))
    assert trace["fact_envelopes"] == []


HR = source("hr", "system_of_record", ["actor"])


@pytest.mark.parametrize(
    "sources, the_fact, reason, required",
    [
        ([HR], fact("actor.id", 1, "system_of_record", "nobody"), "unregistered_source", []),
        ([HR], fact("actor.id", 1, "attested", "hr"), "source_class_mismatch", ["system_of_record"]),
        ([HR], fact("actorx", 1, "system_of_record", "hr"), "path_not_allowed", ["system_of_record"]),
        ([HR], fact("actor", 1, "system_of_record", "hr"), "trusted", ["system_of_record"]),
        ([HR], fact("actor.id", 1, "system_of_record", "hr"), "trusted", ["system_of_record"]),
        (
            [source("hr", "system_of_record", ["actor."])],
            fact("actor", 1, "system_of_record", "hr"),
            "path_not_allowed",
            ["system_of_record"],
        ),
        (
            [source("hr", "system_of_record", ["actor"], evidence_required=True, signature_required=True)],
            fact("actor.id", 1, "system_of_record", "hr"),
            "missing_evidence_ref",
            ["system_of_record"],
        ),
        (
            [source("hr", "system_of_record", ["actor"], evidence_required=True, signature_required=True)],
            fact("actor.id", 1, "system_of_record", "hr", evidence_ref="ev-1"),
            "missing_signature",
            ["system_of_record"],
        ),
        ([HR], fact("actor.id", 1, "system_of_record", "hr", expires_at=RECENT), "stale_fact", ["system_of_record"]),
        ([HR], fact("actor.id", 1, "system_of_record", "hr", expires_at=FAR_FUTURE), "trusted", ["system_of_record"]),
    ],
)
def test_trust_decisions(sources, the_fact, reason, required):
    trace, _ = decide(config(sources=sources), facts=[the_fact])
    [decision] = trace["fact_trust_decisions"]
    expected = {
        "fact_path": the_fact["path"],
        "required_sources": required,
        "observed_source": the_fact["source_class"],
        "trusted": reason == "trusted",
        "reason": reason,
    }
    if "evidence_ref" in the_fact:
        expected["evidence_ref"] = the_fact["evidence_ref"]
    assert decision == expected
    assert list(decision) == list(expected)
    kept = [entry["path"] for entry in trace["fact_envelopes"]]
    assert kept == ([the_fact["path"]] if reason == "trusted" else [])


def test_rejected_facts_are_not_used():
    trace, decision = decide(
        config([pack(policy("p", when={"actor.level": 3}))], sources=[HR]),
        facts=[fact("actor.level", 3, "system_of_record", "nobody")],
    )
    assert decision["final_decision"] == "deny"  # the permission's unknown default
    assert trace["unknown_decisions"][0]["unknown_reason"] == "unknown"


def test_trusted_fact_replaces_context_fact_in_place():
    trace, decision = decide(
        config([pack(policy("p", when={"actor.level": 3}))], sources=[HR]),
        request(context={"actor": {"level": 1}, "zone": "eu"}),
        facts=[fact("actor.level", 2, "system_of_record", "hr"), fact("actor.level", 3, "system_of_record", "hr")],
    )
    assert trace["fact_envelopes"] == [
        {"path": "actor.level", "source_class": "system_of_record", "source_id": "hr", "trusted": True},
        {"path": "zone", "source_class": "caller_supplied", "source_id": "caller", "trusted": False},
    ]
    assert decision["final_decision"] == "allow"


def test_condition_answered_from_context():
    _, decision = decide(config([pack(policy("p", when={"zone": "eu"}))]), request(context={"zone": "eu"}))
    assert decision["final_decision"] == "allow"


# ---- derivation ----

MIXED_SOURCES = [source("hr", "system_of_record", ["actor"]), source("app", "caller_supplied", ["risk"])]


def test_derived_fact_takes_the_weakest_trust():
    requirement = {"fact_path": "combined", "allowed_source_classes": ["system_of_record"]}
    trace, decision = decide(
        config(
            [pack(policy("needs-record", requires_fact=[requirement]), policy("sees-value", "Obligation", when={"combined": ["eng", 7]}))],
            sources=MIXED_SOURCES,
            transforms=[transform("join", ["actor.dept", "risk"], "combined")],
        ),
        facts=[fact("actor.dept", "eng", "system_of_record", "hr"), fact("risk", 7, "caller_supplied", "app")],
    )
    assert trace["derived_fact_lineage"] == [
        {
            "transform_id": "join",
            "transform_version": "1",
            "transform_hash": "join-hash",
            "input_fact_paths": ["actor.dept", "risk"],
            "input_source_classes": ["system_of_record", "caller_supplied"],
            "effective_trust": "caller_supplied",
            "trust_upgrade_applied": False,
        }
    ]
    assert trace["fact_envelopes"][-1] == {
        "path": "combined",
        "source_class": "derived",
        "source_id": "join@1",
        "trusted": True,
    }
    # The requirement refuses the derived fact; the condition sees the array of both values.
    assert trace["unknown_decisions"][0]["policy_id"] == "needs-record"
    assert trace["unknown_decisions"][0]["affected_fact_paths"] == ["combined"]
    assert trace["applicable_policies"] == ["needs-record", "sees-value"]
    assert steps(trace)[-1] == ("modality_resolved", "sees-value", "Allow")
    assert decision["final_decision"] == "allow"


def test_single_input_transform_copies_the_value():
    trace, decision = decide(
        config([pack(policy("p", when={"copy": "eng"}))], sources=MIXED_SOURCES, transforms=[transform("c", ["actor.dept"], "copy")]),
        facts=[fact("actor.dept", "eng", "system_of_record", "hr")],
    )
    assert trace["derived_fact_lineage"][0]["effective_trust"] == "system_of_record"
    assert decision["final_decision"] == "allow"


def test_transform_with_a_missing_input_is_skipped():
    trace, _ = decide(config(transforms=[transform("t", ["absent"], "out")]))
    assert trace["derived_fact_lineage"] == []
    assert trace["fact_envelopes"] == []


def test_transform_key_with_an_at_sign_fails_every_evaluation():
    env = environment(config(transforms=[transform("a@b", [], "out")]))
    with pytest.raises(ValueError) as raised:
        env.evaluate(request())
    assert str(raised.value) == (
        "Evaluation error: [InvalidTransform] Transform 'a@b@1' invalid: Transform key must be in format id@version"
    )


@pytest.mark.parametrize(
    "derived_from, accepted",
    [(["system_of_record"], False), (["system_of_record", "caller_supplied"], True)],
)
def test_derived_from_source_checks_lineage_inputs(derived_from, accepted):
    requirement = {
        "fact_path": "combined",
        "allowed_source_classes": ["caller_supplied"],
        "derived_from_source": derived_from,
    }
    _, decision = decide(
        config(
            [pack(policy("p", requires_fact=[requirement]))],
            sources=MIXED_SOURCES,
            transforms=[transform("join", ["actor.dept", "risk"], "combined")],
            unknown={"permission": "not_applicable"},
        ),
        facts=[fact("actor.dept", "eng", "system_of_record", "hr"), fact("risk", 7, "caller_supplied", "app")],
    )
    assert decision["final_decision"] == ("allow" if accepted else "not_applicable")


# ---- requirement matching ----

OBSERVER = source("obs", "runtime_observed", ["device"])


@pytest.mark.parametrize(
    "requirement, fact_extra, met",
    [
        ({}, {}, True),
        ({"allowed_source_classes": ["attested"]}, {}, False),
        ({"allowed_source_ids": ["obs"]}, {}, True),
        ({"allowed_source_ids": ["other"]}, {}, False),
        ({"evidence_ref_required": True}, {}, False),
        ({"evidence_ref_required": True}, {"evidence_ref": "e"}, True),
        ({"signature_required": True}, {"signature": "s"}, True),
        ({"signature_required": True}, {}, False),
        ({"minimum_confidence": 0.8}, {"confidence": 0.8}, True),
        ({"minimum_confidence": 0.8}, {"confidence": 0.79}, False),
        ({"minimum_confidence": 0.8}, {}, False),
        ({"derived_from_source": ["system_of_record"]}, {}, True),
        ({"max_age": [3600, 0]}, {}, True),
        ({"max_age": [60, 0]}, {"observed_at": LONG_AGO}, False),
        ({"max_age": [18446744073709551615, 999999999]}, {"observed_at": LONG_AGO}, True),
        ({"required_transform": "ignored@1"}, {}, True),
    ],
)
def test_requirement_matching(requirement, fact_extra, met):
    full = {"fact_path": "device.trusted", "allowed_source_classes": ["runtime_observed"]}
    full.update(requirement)
    the_fact = fact("device.trusted", True, "runtime_observed", "obs")
    the_fact.update(fact_extra)
    trace, decision = decide(
        config([pack(policy("p", requires_fact=[full]))], sources=[OBSERVER], unknown={"permission": "not_applicable"}),
        facts=[the_fact],
    )
    assert decision["final_decision"] == ("allow" if met else "not_applicable")
