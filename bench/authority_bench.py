"""Authority decisions per second: AuthorityEnvironment.evaluate on a generated
configuration (policies across packs, caller facts, a request context), side by side
with cedarpy deciding an equivalent permit/forbid policy set for the same requests.

Usage: python bench/authority_bench.py [--policies 50] [--packs 3] [--facts 10]
                                       [--requests 2000] [--rounds 5]

Each run prints a table: operation, size, wall time, processor time, throughput,
peak memory (process maximum resident set size), and the ratio to the peer. Throughput
is computed from processor time, which a shared, busy machine distorts far less than
wall time.
"""

import argparse
import json
import random
import resource
import time

import kiv_dsl

OPERATIONS = ["read", "write", "delete", "approve", "export"]
RESOURCE_TYPES = ["document", "report", "ledger", "invoice"]
ROLES = ["analyst", "admin", "auditor", "clerk"]
MODALITIES = ["Permission", "Prohibition", "Obligation", "Override"]

# The caller facts: (path, values to draw from, source id).
FACT_SPECS = [
    ("actor.department", ["finance", "sales", "it"], "hr"),
    ("actor.clearance", [1, 2, 3], "hr"),
    ("actor.tenure_years", [0, 2, 10], "hr"),
    ("actor.manager", ["m1", "m2"], "hr"),
    ("device.managed", [True, False], "mdm"),
    ("device.os", ["linux", "mac", "windows"], "mdm"),
    ("device.patch_level", [1, 2, 3], "mdm"),
    ("session.mfa", [True, False], "idp"),
    ("session.age_minutes", [5, 60, 600], "idp"),
    ("session.ip_reputation", ["good", "bad"], "idp"),
]
CONTEXT = {"env": "prod", "region": "eu", "risk": {"score": 3}, "channel": "web", "ticket": "T-1"}
SOURCES = [
    ("hr", "system_of_record", ["actor."]),
    ("mdm", "runtime_observed", ["device."]),
    ("idp", "attested", ["session."]),
]
SOURCE_CLASS = {source_id: source_class for source_id, source_class, _ in SOURCES}


def generate_policies(count, rng, fact_count):
    """Policies as neutral descriptions, translated to each engine below."""
    policies = []
    fact_specs = FACT_SPECS[:fact_count]
    for index in range(count):
        modality = MODALITIES[index % len(MODALITIES)] if index % 5 else "Permission"
        applies = {"action": rng.choice(OPERATIONS)}
        if rng.random() < 0.6:
            applies["resource.type"] = rng.choice(RESOURCE_TYPES)
        if rng.random() < 0.4:
            applies["actor.role"] = rng.choice(ROLES)
        conditions = {}
        for path, values, _ in rng.sample(fact_specs, k=rng.randint(0, 2)):
            conditions[path] = rng.choice(values)
        if rng.random() < 0.3:
            conditions["env"] = "prod"
        required = None
        if fact_specs and rng.random() < 0.3:
            path, _, source_id = rng.choice(fact_specs)
            required = (path, SOURCE_CLASS[source_id])
        policies.append(
            {
                "id": f"pol-{index}",
                "modality": modality,
                "priority": rng.randint(0, 5),
                "applies_to": applies,
                "when": conditions,
                "required": required,
            }
        )
    return policies


def kiv_config(policies, pack_count, fact_count):
    packs = []
    for pack_index in range(pack_count):
        members = policies[pack_index::pack_count]
        kiv_policies = []
        for policy in members:
            record = {
                "policy_id": policy["id"],
                "modality": policy["modality"],
                "priority": policy["priority"],
                "applies_to": policy["applies_to"],
                "semantics_version": "1",
            }
            if policy["when"]:
                record["when"] = policy["when"]
            if policy["required"]:
                path, source_class = policy["required"]
                record["requires_fact"] = [{"fact_path": path, "allowed_source_classes": [source_class]}]
            if policy["modality"] == "Override":
                record["override_spec"] = {"permits": []}
            kiv_policies.append(record)
        packs.append(
            {
                "id": f"pack-{pack_index}",
                "version": "1.0.0",
                "semantics_version": "1",
                "required_specificity_profile": "default",
                "policies": kiv_policies,
                "hash": f"sha256:{pack_index:064x}",
            }
        )
    return json.dumps(
        {
            "resolver_semantics_version": "1",
            "specificity_profile": {
                "id": "default",
                "dimensions": ["action", "actor", "resource", "condition"],
                "scoring_rules": {},
                "hash": "profile-hash",
            },
            "unknown_handling": {
                "permission": {"default": "deny"},
                "prohibition": {"default": "deny"},
                "obligation": {"default": "escalate"},
                "override_": {"default": "not_applicable"},
            },
            "fact_sources": [
                {"id": sid, "source_class": cls, "allowed_paths": paths, "max_response_latency_ms": 50}
                for sid, cls, paths in SOURCES
            ],
            "fact_transforms": [],
            "authority_packs": packs,
            "compatibility_lowering_version": "1",
            "resolver_version": "bench",
        }
    )


def generate_requests(count, rng, fact_count):
    """(request fields, fact values) pairs shared by both engines."""
    requests = []
    for index in range(count):
        facts = {path: rng.choice(values) for path, values, _ in FACT_SPECS[:fact_count]}
        requests.append(
            {
                "request_id": f"req-{index}",
                "actor": {"id": f"user-{index % 97}", "role": rng.choice(ROLES)},
                "operation": rng.choice(OPERATIONS),
                "resource": {"id": f"res-{index % 89}", "type": rng.choice(RESOURCE_TYPES)},
                "facts": facts,
            }
        )
    return requests


def kiv_inputs(requests, fact_count):
    observed_at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    source_of = {path: source_id for path, _, source_id in FACT_SPECS[:fact_count]}
    inputs = []
    for request in requests:
        request_json = json.dumps(
            {
                "request_id": request["request_id"],
                "actor": request["actor"],
                "operation": request["operation"],
                "resource": request["resource"],
                "context": CONTEXT,
                "requested_at": observed_at,
            }
        )
        facts_json = json.dumps(
            [
                {
                    "path": path,
                    "value": value,
                    "source_class": SOURCE_CLASS[source_of[path]],
                    "source_id": source_of[path],
                    "observed_at": observed_at,
                }
                for path, value in request["facts"].items()
            ]
        )
        inputs.append((request_json, facts_json))
    return inputs


# ---- cedar ----


def cedar_literal(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return json.dumps(value)


def cedar_attribute(path):
    """The Cedar expression for a fact or context path (facts live in the context)."""
    return "context." + path.replace(".", "_")


def cedar_policies(policies):
    texts = []
    for policy in policies:
        effect = "forbid" if policy["modality"] == "Prohibition" else "permit"
        clauses = []
        applies = policy["applies_to"]
        if "resource.type" in applies:
            clauses.append(f'resource.type == {json.dumps(applies["resource.type"])}')
        if "actor.role" in applies:
            clauses.append(f'principal.role == {json.dumps(applies["actor.role"])}')
        for path, value in policy["when"].items():
            clauses.append(f"{cedar_attribute(path)} == {cedar_literal(value)}")
        if policy["required"]:
            clauses.append(f'context has {policy["required"][0].replace(".", "_")}')
        when = f" when {{ {' && '.join(clauses)} }}" if clauses else ""
        texts.append(
            f'@id("{policy["id"]}")\n{effect}(principal, action == Action::"{applies["action"]}", resource){when};'
        )
    return "\n".join(texts)


def cedar_inputs(requests):
    entities = {}
    inputs = []
    for request in requests:
        actor, res = request["actor"], request["resource"]
        entities[("User", actor["id"])] = {"role": actor["role"]}
        entities[("Resource", res["id"])] = {"type": res["type"]}
        context = {"env": CONTEXT["env"], "region": CONTEXT["region"], "risk_score": CONTEXT["risk"]["score"],
                   "channel": CONTEXT["channel"], "ticket": CONTEXT["ticket"]}
        context.update({path.replace(".", "_"): value for path, value in request["facts"].items()})
        inputs.append(
            {
                "principal": f'User::"{actor["id"]}"',
                "action": f'Action::"{request["operation"]}"',
                "resource": f'Resource::"{res["id"]}"',
                "context": context,
            }
        )
    # Attributes of one id differ between requests; the last draw wins for both engines'
    # decisions here, which only matter as work, not as agreement.
    entity_list = [
        {"uid": {"__entity": {"type": kind, "id": ident}}, "attrs": attrs, "parents": []}
        for (kind, ident), attrs in entities.items()
    ]
    return inputs, entity_list


# ---- measurement ----


def peak_rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def best_of(rounds, run):
    """(wall seconds, processor seconds) of the fastest round by processor time."""
    best = (float("inf"), float("inf"))
    for _ in range(rounds):
        wall, cpu = time.perf_counter(), time.process_time()
        run()
        cpu = time.process_time() - cpu
        wall = time.perf_counter() - wall
        if cpu < best[1]:
            best = (wall, cpu)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--policies", type=int, default=50)
    parser.add_argument("--packs", type=int, default=3)
    parser.add_argument("--facts", type=int, default=10)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    policies = generate_policies(args.policies, rng, args.facts)
    requests = generate_requests(args.requests, rng, args.facts)
    size = f"{args.policies} policies/{args.packs} packs, {args.facts} facts, 5-key context"
    rows = []

    config_json = kiv_config(policies, args.packs, args.facts)
    environment = kiv_dsl.AuthorityEnvironment(config_json)
    environment.validate()
    inputs = kiv_inputs(requests, args.facts)
    evaluate = environment.evaluate
    decisions = {}
    for request_json, facts_json in inputs[:200]:
        decision = json.loads(evaluate(request_json, facts_json)[1])["final_decision"]
        decisions[decision] = decisions.get(decision, 0) + 1

    def run_kiv():
        for request_json, facts_json in inputs:
            evaluate(request_json, facts_json)

    kiv_wall, kiv_cpu = best_of(args.rounds, run_kiv)
    kiv_rate = len(inputs) / kiv_cpu
    rows.append(("kiv_dsl AuthorityEnvironment.evaluate (trace + decision JSON)", len(inputs), kiv_wall, kiv_cpu))

    one_shot = inputs[: max(1, len(inputs) // 10)]

    def run_one_shot():
        for request_json, facts_json in one_shot:
            kiv_dsl.evaluate_authority(config_json, request_json, facts_json)

    rows.append(("kiv_dsl evaluate_authority (build + validate + evaluate)", len(one_shot), *best_of(args.rounds, run_one_shot)))

    try:
        import cedarpy
    except ImportError:
        cedarpy = None
    cedar_rate = None
    if cedarpy is not None:
        policy_text = cedar_policies(policies)
        cedar_requests, entity_list = cedar_inputs(requests)
        policy_set = cedarpy.PolicySet.from_str(policy_text) if hasattr(cedarpy, "PolicySet") else policy_text
        entities = cedarpy.Entities.from_json_str(json.dumps(entity_list)) if hasattr(cedarpy, "Entities") else entity_list
        check = cedarpy.is_authorized(cedar_requests[0], policy_set, entities)
        assert check.decision in (cedarpy.Decision.Allow, cedarpy.Decision.Deny), check

        def run_cedar():
            for cedar_request in cedar_requests:
                cedarpy.is_authorized(cedar_request, policy_set, entities)

        cedar_wall, cedar_cpu = best_of(args.rounds, run_cedar)
        cedar_rate = len(cedar_requests) / cedar_cpu
        rows.append(("cedarpy is_authorized (pre-parsed policies and entities)", len(cedar_requests), cedar_wall, cedar_cpu))

        def run_cedar_batch():
            cedarpy.is_authorized_batch(cedar_requests, policy_set, entities)

        rows.append(("cedarpy is_authorized_batch (same requests)", len(cedar_requests), *best_of(args.rounds, run_cedar_batch)))

    print(f"Workload: {size}; {len(inputs)} requests; best of {args.rounds} rounds")
    print(f"Decisions in a sample of 200: {dict(sorted(decisions.items()))}")
    print()
    header = (
        f"{'operation':<64} {'size':>6} {'wall (s)':>9} {'cpu (s)':>9} {'decisions/s':>12} {'us/decision':>12} "
        f"{'ratio':>6}"
    )
    print(header)
    print("-" * len(header))
    for name, count, wall, cpu in rows:
        rate = count / cpu
        ratio = f"{rate / cedar_rate:.2f}" if cedar_rate else "n/a"
        print(f"{name:<64} {count:>6} {wall:>9.4f} {cpu:>9.4f} {rate:>12,.0f} {1e6 / rate:>12.1f} {ratio:>6}")
    print(f"\nPeak memory (max RSS of the process): {peak_rss_mib():.1f} MiB")
    if cedarpy is None:
        print("cedarpy is not installed: no peer figures (pip install cedarpy)")
    print("Throughput from processor time; ratio: decisions per second relative to cedarpy is_authorized.")
    target = 50_000
    verdict = "meets" if kiv_rate >= target else "misses"
    print(f"Target {target:,} decisions/s for AuthorityEnvironment.evaluate: {verdict} ({kiv_rate:,.0f}/s)")


if __name__ == "__main__":
    main()
