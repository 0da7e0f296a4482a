"""The Python surface of authority decisions: enumeration classes, AuthorityEnvironment,
evaluate_authority, the error prefix of every step, and hostile input."""

import inspect
import json

import pytest

import kiv_dsl
from kiv_dsl import AuthorityEnvironment, ClaimLevel, FinalDecision, PolicyModality, SourceClass, evaluate_authority


def config_dict(**changes):
    record = {
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {
            "permission": {"default": "deny"},
            "prohibition": {"default": "deny"},
            "obligation": {"default": "escalate"},
            "override_": {"default": "deny"},
        },
        "fact_sources": [],
        "fact_transforms": [],
        "authority_packs": [
            {
                "id": "pack",
                "version": "1",
                "semantics_version": "1",
                "required_specificity_profile": "profile",
                "hash": "pack-hash",
                "policies": [
                    {
                        "policy_id": "allow-read",
                        "modality": "Permission",
                        "priority": 0,
                        "applies_to": {"action": "read"},
                        "semantics_version": "1",
                    }
                ],
            }
        ],
        "compatibility_lowering_version": "c1",
        "resolver_version": "r1",
    }
    record.update(changes)
    return record


def config(**changes):
    return json.dumps(config_dict(**changes))


def request_dict(**changes):
    record = {
        "request_id": "req-1",
        "actor": {"id": "alice"},
        "operation": "read",
        "resource": {"type": "document"},
        "requested_at": "2024-05-01T12:00:00Z",
    }
    record.update(changes)
    return record


def request(**changes):
    return json.dumps(request_dict(**changes))


def validated(config_json=None):
    env = AuthorityEnvironment(config_json or config())
    env.validate()
    return env


def unknown_handling(**defaults):
    entries = {"permission": "deny", "prohibition": "deny", "obligation": "escalate", "override_": "deny"}
    entries.update(defaults)
    return {key: {"default": value} for key, value in entries.items()}


# ---- module surface ----


def test_published_names_in_order():
    names = ["FinalDecision", "PolicyModality", "SourceClass", "ClaimLevel", "AuthorityEnvironment", "evaluate_authority"]
    start = kiv_dsl.__all__.index("FinalDecision")
    assert kiv_dsl.__all__[start : start + len(names)] == names


@pytest.mark.parametrize(
    "cls, members",
    [
        (FinalDecision, ["Allow", "Deny", "Escalate", "NotApplicable", "Reject"]),
        (PolicyModality, ["Permission", "Prohibition", "Obligation", "Override"]),
        (
            SourceClass,
            ["CallerSupplied", "RuntimeObserved", "SystemOfRecord", "Attested", "ManualApproval", "Derived", "UnknownSource"],
        ),
        (ClaimLevel, ["AuditBacked", "Validated", "FormallyProven"]),
    ],
)
def test_enumeration_classes(cls, members):
    for ordinal, name in enumerate(members):
        member = getattr(cls, name)
        assert isinstance(member, cls)
        assert int(member) == ordinal
        assert repr(member) == f"{cls.__name__}.{name}"
        assert member == ordinal
        assert member == getattr(cls, name)
    assert getattr(cls, members[0]) != getattr(cls, members[1])
    with pytest.raises(TypeError):
        getattr(cls, members[0]) < getattr(cls, members[1])
    with pytest.raises(TypeError):
        cls()


def test_enumeration_examples():
    assert int(FinalDecision.NotApplicable) == 3
    assert repr(ClaimLevel.AuditBacked) == "ClaimLevel.AuditBacked"
    assert FinalDecision.Allow != PolicyModality.Permission


def test_signatures_docstrings_and_repr():
    assert str(inspect.signature(AuthorityEnvironment)) == "(config_json)"
    assert AuthorityEnvironment.validate.__text_signature__ == "($self)"
    assert AuthorityEnvironment.evaluate.__text_signature__ == '($self, request_json, facts_json="[]")'
    assert str(inspect.signature(AuthorityEnvironment.evaluate)) == "(self, /, request_json, facts_json='[]')"
    assert str(inspect.signature(evaluate_authority)) == "(config_json, request_json, facts_json='[]')"
    assert evaluate_authority.__doc__ == (
        "Evaluate an authority request against a policy environment configuration.\n\n"
        "Args:\n"
        "    config_json: JSON string of AuthorityEnvironmentConfig\n"
        "    request_json: JSON string of AuthorityRequest\n"
        "    facts_json: JSON array of FactEnvelope objects (optional)\n\n"
        "Returns:\n"
        "    Tuple of (trace_json, decision_json)"
    )
    assert repr(AuthorityEnvironment(config())) == "<Py AuthorityEnvironment>"


# ---- the class ----


def test_evaluate_returns_trace_then_decision():
    env = validated()
    result = env.evaluate(request())
    assert isinstance(result, tuple) and len(result) == 2
    trace, decision = (json.loads(text) for text in result)
    assert "ir_hash" in trace and "reason_code" in decision
    assert decision["final_decision"] == "allow"
    # No whitespace: compact JSON.
    assert ": " not in result[0] and ", " not in result[1]


def test_default_facts_are_an_empty_list():
    env = validated()
    by_default = json.loads(env.evaluate(request())[0])
    explicit = json.loads(env.evaluate(request_json=request(), facts_json="[]")[0])
    for trace in (by_default, explicit):
        del trace["decision_id"], trace["created_at"]
    assert by_default == explicit


def test_evaluate_before_validate():
    env = AuthorityEnvironment(config())
    with pytest.raises(ValueError) as raised:
        env.evaluate(request())
    assert str(raised.value) == (
        "Evaluation error: [InvalidAuthorityEnvironment] Environment not validated. Call validate() first."
    )
    env.validate()
    env.validate()
    assert json.loads(env.evaluate(request())[1])["final_decision"] == "allow"


def test_failed_validation_leaves_the_object_usable_and_unvalidated():
    env = AuthorityEnvironment(config(unknown_handling=unknown_handling(prohibition="allow")))
    for _ in range(2):
        with pytest.raises(ValueError, match=r"^Validation error: \[InvalidAuthorityEnvironment\] Unknown prohibition"):
            env.validate()
    with pytest.raises(ValueError, match="not validated"):
        env.evaluate(request())


def pack_with(**changes):
    pack = config_dict()["authority_packs"][0]
    pack.update(changes)
    return pack


def policy_with(**changes):
    policy = config_dict()["authority_packs"][0]["policies"][0]
    policy.update(changes)
    return policy


SOURCE = {"id": "hr", "source_class": "system_of_record", "allowed_paths": ["actor"], "max_response_latency_ms": 1}
TRANSFORM = {
    "id": "t",
    "version": "1",
    "hash": "th",
    "inputs": [],
    "output": {"fact_path": "x"},
    "purity": {"side_effects": False, "global_state_access": False},
    "determinism_tests": [],
}


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"fact_sources": [dict(SOURCE, id="")]}, "Authority error: [InvalidFactSourceError] Fact source id is required"),
        (
            {"fact_transforms": [dict(TRANSFORM, purity={"network_access": True, "side_effects": False, "global_state_access": False})]},
            "Authority error: [InvalidTransform] Transform 't' invalid: Transform must be pure (no network, filesystem, "
            "clock, random, side effects, or global state access)",
        ),
        ({"authority_packs": [pack_with(id="")]}, "Authority error: [InvalidPolicyPack] Pack id is required"),
        ({"authority_packs": [pack_with(version="")]}, "Authority error: [InvalidPolicyPack] Pack 'pack' version is required"),
        (
            {"authority_packs": [pack_with(policies=[policy_with(policy_id="")])]},
            "Authority error: [PolicyParseError] policy_id is required",
        ),
        (
            {"authority_packs": [pack_with(policies=[policy_with(modality="Override")])]},
            "Authority error: [PolicyParseError] Override policy 'allow-read' must have override_spec",
        ),
        (
            {"authority_packs": [pack_with(semantics_version="2")]},
            "Authority error: [InvalidPolicyPack] Pack 'pack' requires semantics '2' but '1' is supported",
        ),
        (
            {"authority_packs": [{"id": "p"}]},
            "Authority error: [InvalidPolicyPack] Failed to parse pack: missing field `version`",
        ),
        (
            {"authority_packs": [pack_with(policies=[policy_with(modality="permission")])]},
            "Authority error: [InvalidPolicyPack] Failed to parse pack: unknown variant `permission`, expected one of "
            "`Permission`, `Prohibition`, `Obligation`, `Override`",
        ),
        (
            {"compatibility_lowering_version": "   "},
            "Authority error: [InvalidAuthorityEnvironment] Compatibility lowering version is required",
        ),
    ],
)
def test_build_failures(changes, message):
    with pytest.raises(ValueError) as raised:
        AuthorityEnvironment(config(**changes))
    assert str(raised.value) == message


def test_later_transform_with_the_same_key_replaces_the_earlier():
    first = dict(TRANSFORM, inputs=[{"fact_path": "a", "source_classes": []}], output={"fact_path": "from_first"})
    second = dict(TRANSFORM, hash="second", output={"fact_path": "from_second"})
    env = validated(config(fact_transforms=[first, second]))
    trace = json.loads(env.evaluate(request(context={"a": 1}))[0])
    # Both configuration entries run the registered (later) transform.
    assert [entry["transform_hash"] for entry in trace["derived_fact_lineage"]] == ["second", "second"]
    assert [entry["path"] for entry in trace["fact_envelopes"]] == ["a", "from_second", "from_second"]


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"fact_sources": [dict(SOURCE, allowed_paths=[])]}, "[InvalidFactSourceError] Source 'hr' must declare allowed_paths"),
        (
            {"strict_mode": True, "authority_packs": [pack_with(required_specificity_profile="other")]},
            "[ConflictingSpecificityProfileError] Packs 'pack' and 'profile' require incompatible specificity profiles",
        ),
        (
            {"unknown_handling": unknown_handling(permission="allow", prohibition="allow")},
            "[InvalidAuthorityEnvironment] Unknown permission must not default to Allow",
        ),
        (
            {"unknown_handling": unknown_handling(prohibition="allow")},
            "[InvalidAuthorityEnvironment] Unknown prohibition must not default to Allow",
        ),
    ],
)
def test_validation_failures(changes, message):
    env = AuthorityEnvironment(config(**changes))
    with pytest.raises(ValueError) as raised:
        env.validate()
    assert str(raised.value) == "Validation error: " + message


@pytest.mark.parametrize(
    "changes",
    [
        {"authority_packs": [pack_with(required_specificity_profile="other")]},
        {"unknown_handling": unknown_handling(obligation="allow", override_="allow")},
    ],
)
def test_validation_passes(changes):
    validated(config(**changes))


def test_config_reading_errors():
    with pytest.raises(ValueError) as raised:
        AuthorityEnvironment("{}")
    assert str(raised.value) == "Invalid config JSON: missing field `resolver_semantics_version` at line 1 column 2"
    without_version = config_dict()
    del without_version["resolver_version"]
    with pytest.raises(ValueError, match=r"^Invalid config JSON: missing field `resolver_version` at line 1 column \d+$"):
        AuthorityEnvironment(json.dumps(without_version))
    without_strict = config_dict()
    validated(json.dumps(without_strict))


def test_config_in_array_form():
    record = config_dict()
    as_array = [record[key] for key in record]
    as_array.insert(6, False)  # strict_mode, between authority_packs and compatibility_lowering_version
    validated(json.dumps(as_array))


@pytest.mark.parametrize(
    "request_json, facts_json, message",
    [
        ("{", "[]", "Invalid request JSON: EOF while parsing an object at line 1 column 1"),
        (request(request_id=5), "[]", "Invalid request JSON: invalid type: integer `5`, expected a string at line 1 column 16"),
        (request(), "{}", "Invalid facts JSON: invalid type: map, expected a sequence at line 1 column 0"),
        (request(), "[{}]", "Invalid facts JSON: missing field `path` at line 1 column 3"),
        (request(request_id=""), "[]", "Evaluation error: [InvalidRequest] request_id is required"),
        (request(actor={"id": ""}), "[]", "Evaluation error: [InvalidRequest] actor.id is required"),
        (request(operation=""), "[]", "Evaluation error: [InvalidRequest] operation is required"),
        (request(resource={"owner": "x"}), "[]", "Evaluation error: [InvalidRequest] resource must include at least id or type"),
    ],
)
def test_evaluate_errors(request_json, facts_json, message):
    with pytest.raises(ValueError) as raised:
        validated().evaluate(request_json, facts_json)
    assert str(raised.value) == message


def test_request_checks_come_before_facts_are_looked_at():
    bad_transform = dict(TRANSFORM, id="a@b")
    env = validated(config(fact_transforms=[bad_transform]))
    with pytest.raises(ValueError, match=r"request_id is required$"):
        env.evaluate(request(request_id=""))
    with pytest.raises(ValueError, match=r"Transform key must be in format id@version$"):
        env.evaluate(request())


def test_blank_texts_pass_the_request_checks():
    env = validated()
    decision = json.loads(env.evaluate(request(request_id=" ", operation=" ", actor={"id": " "}))[1])
    assert decision["final_decision"] == "not_applicable"


# ---- evaluate_authority ----


def test_evaluate_authority():
    trace_json, decision_json = evaluate_authority(config(), request())
    assert json.loads(decision_json)["final_decision"] == "allow"
    assert json.loads(trace_json)["candidate_policies"] == ["allow-read"]
    trace_json, decision_json = evaluate_authority(config_json=config(), request_json=request(), facts_json="[]")
    assert json.loads(decision_json)["reason_code"] == "allowed_by_allow-read"


@pytest.mark.parametrize(
    "config_json, request_json, facts_json, message",
    [
        ("[]", request(), "[]", "Invalid config: invalid length 0, expected struct AuthorityEnvironmentConfig with 9 elements at line 1 column 1"),
        (config(authority_packs=[pack_with(id="")]), request(), "[]", "Environment error: [InvalidPolicyPack] Pack id is required"),
        (
            config(unknown_handling=unknown_handling(permission="allow")),
            request(),
            "[]",
            "Validation error: [InvalidAuthorityEnvironment] Unknown permission must not default to Allow",
        ),
        (config(), "[]", "[]", "Invalid request: invalid length 0, expected struct AuthorityRequest with 9 elements at line 1 column 1"),
        (config(), request(), "5", "Invalid facts: invalid type: integer `5`, expected a sequence at line 1 column 1"),
        (config(), request(operation=""), "[]", "Evaluation error: [InvalidRequest] operation is required"),
    ],
)
def test_evaluate_authority_errors(config_json, request_json, facts_json, message):
    with pytest.raises(ValueError) as raised:
        evaluate_authority(config_json, request_json, facts_json)
    assert str(raised.value) == message


# ---- arguments ----


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: AuthorityEnvironment(None), "argument 'config_json': "),
        (lambda: AuthorityEnvironment(b"{}"), "argument 'config_json': "),
        (lambda: validated().evaluate(5), "argument 'request_json': "),
        (lambda: validated().evaluate(request(), []), "argument 'facts_json': "),
        (lambda: evaluate_authority(config(), None), "argument 'request_json': "),
        (lambda: evaluate_authority(config()), "missing required argument 'request_json'"),
        (lambda: validated().evaluate(request(), "[]", "x"), "takes at most 2 arguments"),
        (lambda: validated().evaluate(request_json=request(), facts="[]"), "unexpected keyword argument 'facts'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert message in str(raised.value)


def test_lone_surrogates_are_refused():
    with pytest.raises(ValueError):
        validated().evaluate(request().replace("req-1", "\ud800"))


# ---- hostile input ----


def nested(depth):
    return "[" * depth + "]" * depth


@pytest.mark.parametrize(
    "make_request, facts_json, message",
    [
        (
            lambda: request().replace('"requested_at"', f'"context": {{"deep": {nested(200)}}}, "requested_at"'),
            "[]",
            r"^Invalid request JSON: recursion limit exceeded at line 1 column \d+$",
        ),
        (request, nested(300), r"^Invalid facts JSON: recursion limit exceeded at line 1 column 129$"),
        (
            lambda: request(requested_at="9999-12-31T23:59:59-23:59"),
            "[]",
            r"^Invalid request JSON: input is out of range at line 1 column \d+$",
        ),
        (lambda: request(requested_at="2024-02-30T00:00:00Z"), "[]", r"^Invalid request JSON: input is out of range"),
        (lambda: request(requested_at="yesterday"), "[]", r"^Invalid request JSON: input contains invalid characters"),
        (
            request,
            json.dumps([{"path": "a", "value": 1, "source_class": "attested", "source_id": "s",
                         "observed_at": "2024-01-01T00:00:00Z", "expires_at": "0000-01-01T00:00:00+00:01"}]),
            r"^Invalid facts JSON: input is out of range at line 1 column \d+$",
        ),
        (
            request,
            '[{"path": "a", "value": 1, "source_class": "attested", "source_id": "s", '
            '"observed_at": "2024-01-01T00:00:00Z", "confidence": NaN}]',
            r"^Invalid facts JSON: expected value at line 1 column \d+$",
        ),
        (
            request,
            '[{"path": "a", "value": 1, "source_class": "attested", "source_id": "s", '
            '"observed_at": "2024-01-01T00:00:00Z", "confidence": 1e999}]',
            r"^Invalid facts JSON: number out of range at line 1 column \d+$",
        ),
        (
            request,
            '[{"path": "a", "value": 1, "source_class": "attested", "source_id": "s", '
            '"observed_at": "2024-01-01T00:00:00Z", "confidence": "high"}]',
            r'^Invalid facts JSON: invalid type: string "high", expected f64 at line 1 column \d+$',
        ),
    ],
)
def test_hostile_requests_and_facts(make_request, facts_json, message):
    with pytest.raises(ValueError, match=message):
        validated().evaluate(make_request(), facts_json)


@pytest.mark.parametrize(
    "max_age, message",
    [
        ([1, 1000000000], "invalid value: integer `1000000000`, expected nanoseconds at most 999999999"),
        ([1, 4294967296], "invalid value: integer `4294967296`, expected u32"),
        ([-1, 0], "invalid value: integer `-1`, expected u64"),
        ([1.5, 0], "invalid type: floating point `1.5`, expected u64"),
        ([1], "invalid length 1, expected struct Duration with 2 elements"),
        ("PT1S", 'invalid type: string "PT1S", expected a duration [seconds, nanoseconds]'),
    ],
)
def test_durations_out_of_range(max_age, message):
    requirement = {"fact_path": "x", "allowed_source_classes": ["attested"], "max_age": max_age}
    with pytest.raises(ValueError) as raised:
        AuthorityEnvironment(config(authority_packs=[pack_with(policies=[policy_with(requires_fact=[requirement])])]))
    assert str(raised.value) == "Authority error: [InvalidPolicyPack] Failed to parse pack: " + message


def test_deep_json_values_inside_policies_and_context():
    deep = json.loads(nested(100))
    env = validated(config(authority_packs=[pack_with(policies=[policy_with(applies_to={"action": "read", "shape": deep}, when={"c": deep})])]))
    matching = request(resource={"type": "document", "shape": deep}, context={"c": deep})
    decision = json.loads(env.evaluate(matching)[1])
    assert decision["final_decision"] == "allow"


def test_huge_fact_and_policy_lists():
    policies = [policy_with(policy_id=f"p{i}", applies_to={"action": "read"}, when={f"k{i}": i}) for i in range(2000)]
    env = validated(
        config(
            fact_sources=[{"id": "s", "source_class": "attested", "allowed_paths": ["k"], "max_response_latency_ms": 1}],
            authority_packs=[pack_with(policies=policies)],
        )
    )
    facts = [
        {"path": f"k{i % 3000}", "value": i % 3000, "source_class": "attested", "source_id": "s", "observed_at": "2024-01-01T00:00:00Z"}
        for i in range(100000)
    ]
    trace_json, decision_json = env.evaluate(request(), json.dumps(facts))
    trace = json.loads(trace_json)
    assert len(trace["fact_trust_decisions"]) == 100000
    assert all(entry["reason"] == "path_not_allowed" for entry in trace["fact_trust_decisions"])
    # Every permission is unknown with the default deny; 2000 tied policies escalate.
    assert json.loads(decision_json)["final_decision"] == "escalate"
    assert len(trace["unknown_decisions"]) == 2000


def test_many_tied_policies_escalate():
    policies = [policy_with(policy_id=f"p{i}") for i in range(500)]
    env = validated(config(authority_packs=[pack_with(policies=policies)]))
    trace, decision = (json.loads(text) for text in env.evaluate(request()))
    assert decision["final_decision"] == "escalate"
    assert trace["conflict_resolution_steps"][-1]["policy_id"] == ",".join(f"p{i}" for i in range(500))


def test_many_evaluations_on_one_environment():
    env = validated()
    ids = {json.loads(env.evaluate(request())[1])["decision_id"] for _ in range(3000)}
    assert len(ids) == 3000
