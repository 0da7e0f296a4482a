"""Objects that travel: pickle, copy.copy and copy.deepcopy give back exactly what was
there (a graph record for record, with its ids, insertion order, attributes, policies and
metrics), and a damaged, foreign or newer payload is refused with ValueError."""

import copy
import json
import os
import pickle
import struct
import subprocess
import sys
from pathlib import Path

import pytest
import xxhash
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kiv_dsl
from kiv_dsl import (AuthorityEnvironment, Dimension, Entity, Expression, Flow, Graph, Instance, Relation, Resource,
                     ResourceInstance, Role, SemanticPack, Unit, WindowSpec)
from policy_json import binary, lit, member, policy, quantifier, unary, var

EXAMPLE = (Path(__file__).resolve().parents[1] / "examples" / "logistics.kiv").read_text(encoding="utf-8")
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


@pytest.fixture(autouse=True)
def fixed_export_time(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")


def graph_state(graph):
    """Everything a graph answers, as plain values."""
    return {
        "mode": graph.use_three_valued_logic(),
        "records": [[repr(r) for r in listing()] for listing in (
            graph.all_entities, graph.all_roles, graph.all_resources, graph.all_flows, graph.all_instances,
            graph.all_relations, graph.mappings, graph.projections)],
        "rules": [m.rules for m in graph.mappings()] + [p.overrides for p in graph.projections()],
        "model": [graph.policies(), graph.metrics(), [repr(i) for i in graph.entity_instances()],
                  graph.patterns(), graph.concept_changes(), graph.units(), graph.dimensions()],
        "evaluated": [(o["name"], o["result"] and (o["result"].is_satisfied_tristate, len(o["result"].violations)),
                       o["error"]) for o in graph.evaluate_policies()] + [graph.evaluate_metrics()],
        "calm": graph.export_calm(),
        "proto": graph.export_protobuf("com.example", include_governance=True, include_services=True),
    }


def attributes_of(record, keys):
    return {key: (record.get_attribute(key), type(record.get_attribute(key))) for key in keys}


# ---- graphs ----

def example_graph():
    graph = Graph.parse(EXAMPLE)
    depot, store = graph.find_entity_by_name("Depot"), graph.find_entity_by_name("Store")
    pallets = graph.find_resource_by_name("Pallets")
    graph.add_instance(ResourceInstance(pallets, depot, "logistics"))
    graph.add_association(depot, store, "supplies")
    role_a, role_b = Role("Buyer"), Role("Seller", "trade")
    graph.add_role(role_a)
    graph.add_role(role_b)
    graph.add_relation(Relation("buys", role_a.id, "buys from", role_b.id, "trade", graph.all_flows()[0].id))
    graph.set_evaluation_mode(False)
    return graph


@pytest.mark.parametrize("travel", [
    lambda g: pickle.loads(pickle.dumps(g)),
    lambda g: pickle.loads(pickle.dumps(g, protocol=0)),
    copy.copy,
    copy.deepcopy,
], ids=["pickle", "pickle protocol 0", "copy", "deepcopy"])
def test_a_graph_travels_exactly(travel):
    graph = example_graph()
    again = travel(graph)
    assert again is not graph and type(again) is Graph
    assert graph_state(again) == graph_state(graph)


def test_what_calm_does_not_keep_is_kept():
    graph = Graph()
    a, b, kg = Entity("A"), Entity("B", "ops"), Resource("Stock", "kg")
    a.set_attribute("count", 1)
    a.set_attribute("ratio", 1.0)
    a.set_attribute("big", 2**64 - 1)
    a.set_attribute("nested", {"z": [1, {"y": None}], "a": True})
    for record in (a, b):
        graph.add_entity(record)
    graph.add_resource(kg)
    flows = [Flow(kg.id, a.id, b.id, q) for q in (0.1, 1e-20, 18250.0, 3.0)]
    for flow in flows:
        graph.add_flow(flow)
    again = pickle.loads(pickle.dumps(graph))
    assert [f.id for f in again.all_flows()] == [f.id for f in flows]
    assert [repr(f) for f in again.all_flows()] == [repr(f) for f in graph.all_flows()]
    keys = ["count", "ratio", "big", "nested"]
    assert attributes_of(again.get_entity(a.id), keys) == attributes_of(graph.get_entity(a.id), keys)
    assert again.find_entity_by_name("B") == b.id and again.flows_from(a.id)[2].quantity == 18250.0


def test_copies_are_independent():
    graph = example_graph()
    twin = copy.copy(graph)
    twin.add_entity(Entity("Only in the copy"))
    assert graph.find_entity_by_name("Only in the copy") is None
    entity = Entity("E")
    entity.set_attribute("k", [1])
    for duplicate in (copy.copy(entity), copy.deepcopy(entity), pickle.loads(pickle.dumps(entity))):
        duplicate.set_attribute("k", [2])
        assert entity.get_attribute("k") == [1]


def test_a_graph_read_in_another_process_knows_its_declared_units(tmp_path):
    source = EXAMPLE + '\nPolicy energy_check per Constraint Obligation priority 4 as: (2 "kWh" as "kWh") > 1\n'
    graph = Graph.parse(source)
    here = graph.evaluate_policies(name="energy_check")[0]
    (tmp_path / "graph.pickle").write_bytes(pickle.dumps(graph))
    script = ("import pickle, sys, kiv_dsl; g = pickle.load(open(sys.argv[1], 'rb')); "
              "o = g.evaluate_policies(name='energy_check')[0]; print(o['result'].is_satisfied_tristate, o['error'])")
    there = subprocess.run([sys.executable, "-c", script, str(tmp_path / "graph.pickle")], capture_output=True,
                           text=True, check=True).stdout
    assert there == f"{here['result'].is_satisfied_tristate} {here['error']}\n"
    assert here["error"] is None


names = st.text(alphabet="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-éλ物", min_size=1,
                max_size=10)
namespaces = st.sampled_from([None, "sales", "ops"])
json_leaves = (st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | st.text(max_size=8)
               | st.floats(allow_nan=False, allow_infinity=False))
json_values = st.recursive(json_leaves, lambda inner: st.lists(inner, max_size=3)
                           | st.dictionaries(st.text(max_size=5), inner, max_size=3), max_leaves=8)
attributes = st.dictionaries(st.text(min_size=1, max_size=6).filter(lambda k: k != "associations"), json_values,
                             max_size=3)
quantities = st.floats(-1e9, 1e9, allow_nan=False, allow_infinity=False)
conditions = st.recursive(
    st.builds(lambda field, number: binary("GreaterThanOrEqual", member("f", field), lit(number)),
              st.sampled_from(["quantity", "amount"]), st.integers(-5, 100) | st.floats(0, 100))
    | st.booleans().map(lit),
    lambda inner: st.builds(lambda op, l, r: binary(op, l, r), st.sampled_from(["And", "Or"]), inner, inner)
    | inner.map(lambda c: unary("Not", c))
    | st.builds(lambda q, c: quantifier(q, "f", var("flows"), c), st.sampled_from(["ForAll", "Exists"]), inner),
    max_leaves=6)


@st.composite
def graphs(draw):
    graph = Graph()
    graph.set_evaluation_mode(draw(st.booleans()))
    entities = {}
    for name, namespace in draw(st.lists(st.tuples(names, namespaces), max_size=6)):
        entity = Entity(name, namespace)
        if entity.id in entities:
            continue
        for key, value in draw(attributes).items():
            entity.set_attribute(key, value)
        graph.add_entity(entity)
        entities[entity.id] = entity
    resources = []
    for name, unit in draw(st.lists(st.tuples(names, st.sampled_from(["kg", "USD", "crates"])), max_size=3)):
        resource = Resource(name, unit)
        if not graph.has_resource(resource.id):
            graph.add_resource(resource)
            resources.append(resource.id)
    ids = list(entities)
    if ids and resources:
        for source, target, resource, quantity, extra in draw(st.lists(st.tuples(
                st.sampled_from(ids), st.sampled_from(ids), st.sampled_from(resources), quantities, attributes),
                max_size=6)):
            flow = Flow(resource, source, target, quantity)
            for key, value in extra.items():
                flow.set_attribute(key, value)
            graph.add_flow(flow)
        for owner, resource in draw(st.lists(st.tuples(st.sampled_from(ids), st.sampled_from(resources)),
                                             max_size=2)):
            graph.add_instance(ResourceInstance(resource, owner))
    roles = []
    for name in draw(st.lists(names, max_size=3, unique=True)):
        role = Role(name)
        graph.add_role(role)
        roles.append(role.id)
    if roles:
        for index, (subject, target) in enumerate(draw(st.lists(st.tuples(st.sampled_from(roles),
                                                                          st.sampled_from(roles)), max_size=2))):
            graph.add_relation(Relation(f"r{index}", subject, "knows", target))
    seen = set()
    for name, namespace, condition in draw(st.lists(st.tuples(names, namespaces, conditions), max_size=3)):
        if (name, namespace) not in seen:
            seen.add((name, namespace))
            graph.add_policy(policy(condition, name=name, namespace=namespace or "default"))
    return graph


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(graphs(), st.sampled_from(PROTOCOLS))
def test_generated_graphs_travel_exactly(graph, protocol):
    assert graph_state(pickle.loads(pickle.dumps(graph, protocol=protocol))) == graph_state(graph)


# ---- every other class ----

def entity_with_attributes():
    entity = Entity("Customer", "crm")
    entity.set_attribute("tier", {"level": [1, 2.5, None]})
    return entity


def instance_with_fields():
    instance = Instance("north", "Depot", "logistics")
    instance.set_field("docks", 12)
    return instance


def evaluation_result():
    return example_graph().evaluate_policies()[0]["result"]


def deep_expression():
    expression = Expression.variable("x")
    for _ in range(100_000):
        expression = Expression.binary(kiv_dsl.BinaryOp.Plus, expression, Expression.literal(1))
    return expression


VALUES = {
    "Entity": (entity_with_attributes, repr),
    "Role": (lambda: Role("Buyer", "trade"), repr),
    "Resource": (lambda: Resource("Stock", "kg", "ops"), repr),
    "Flow": (lambda: Flow(Entity("R").id, Entity("A").id, Entity("B").id, 12.5), repr),
    "ResourceInstance": (lambda: ResourceInstance(Entity("R").id, Entity("A").id, "ops"), repr),
    "Instance": (instance_with_fields, lambda i: (repr(i), i.get_field("docks"))),
    "Relation": (lambda: Relation("buys", Role("A").id, "buys from", Role("B").id), repr),
    "Mapping": (lambda: example_graph().mappings()[0], lambda m: (repr(m), m.rules)),
    "Projection": (lambda: example_graph().projections()[0], lambda p: (repr(p), p.overrides)),
    "Unit": (lambda: Unit("kWh", "kilowatt hour", "Energy", 3600000, "J"),
             lambda u: (u.symbol, u.name, u.base_factor, u.base_unit)),
    "Dimension": (lambda: Dimension.parse("Heat"), str),
    "Expression": (lambda: Expression.quantifier(kiv_dsl.Quantifier.ForAll, "f", Expression.variable("flows"),
                                                 Expression.literal({"a": [1, 2.0]})), repr),
    "deep Expression": (deep_expression, lambda e: e),
    "NormalizedExpression": (lambda: Expression.binary(kiv_dsl.BinaryOp.And, Expression.literal(True),
                                                       Expression.variable("x")).normalize(),
                             lambda n: (repr(n), n.stable_hash())),
    "EvaluationResult": (evaluation_result, lambda r: (repr(r), [repr(v) for v in r.violations])),
    "Violation": (lambda: evaluation_result().violations[0], lambda v: (repr(v), v.severity)),
    "WindowSpec": (lambda: WindowSpec(3, "days"), repr),
    "NamespaceBinding": (None, None),  # below: made by a registry on disk
    "SemanticPack": (lambda: SemanticPack.from_json(PACK), lambda p: p.to_json()),
    "Diagnostic": (lambda: kiv_dsl.Workspace.from_sources({"a.kiv": 'Entity "A'}).diagnostics[0], lambda d: d),
}

PACK = kiv_dsl.build_semantic_pack(json.dumps({
    "org_id": "acme", "domain_id": "sales", "pack_version": "1.0.0", "meaning_version": "1.0.0",
    "approval": "candidate", "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
    "mapping_rules": [], "review_records": [], "allow_first_approved_version": False, "source_graph_hash": "sha256:g",
    "concepts": [{"id": "c0", "canonical_name": "Customer", "kind": "entity", "status": "active",
                  "definition": {"text": "One who buys", "definition_hash": "", "decision_ref": ""}, "owner": "o"}],
}))[0]


@pytest.mark.parametrize("name", [n for n in VALUES if VALUES[n][0] is not None])
def test_every_class_travels(name):
    make, seen = VALUES[name]
    value = make()
    for protocol in PROTOCOLS:
        again = pickle.loads(pickle.dumps(value, protocol=protocol))
        assert type(again) is type(value) and seen(again) == seen(value)
    for duplicate in (copy.copy(value), copy.deepcopy(value)):
        assert type(duplicate) is type(value) and seen(duplicate) == seen(value)


def test_a_namespace_binding_travels(tmp_path):
    (tmp_path / ".kiv-registry.toml").write_text('version = 1\ndefault_namespace = "d"\n'
                                                 '[[namespaces]]\nnamespace = "s"\npatterns = ["*.kiv"]\n')
    (tmp_path / "a.kiv").write_text("")
    binding = kiv_dsl.NamespaceRegistry.discover(str(tmp_path)).resolve_files(False)[0]
    for again in (pickle.loads(pickle.dumps(binding)), copy.copy(binding)):
        assert (again.path, again.namespace) == (binding.path, binding.namespace)


@pytest.mark.parametrize("member", [kiv_dsl.Severity.Warning, kiv_dsl.BinaryOp.During, kiv_dsl.FinalDecision.Deny,
                                    kiv_dsl.ConceptKind.Unit, kiv_dsl.SemanticValidationStatus.Passed])
def test_enumeration_members_travel_as_themselves(member):
    for protocol in PROTOCOLS:
        assert pickle.loads(pickle.dumps(member, protocol=protocol)) is member
    assert copy.copy(member) is member and copy.deepcopy(member) is member


# ---- authority environments ----

def authority_config():
    return json.dumps({
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "pack", "version": "1", "semantics_version": "1",
                             "required_specificity_profile": "profile", "hash": "pack-hash",
                             "policies": [{"policy_id": "allow-read", "modality": "Permission", "priority": 0,
                                           "applies_to": {"action": "read"}, "semantics_version": "1"}]}],
        "compatibility_lowering_version": "c1", "resolver_version": "r1",
    })


REQUEST = json.dumps({"request_id": "r", "actor": {"id": "a"}, "operation": "read", "resource": {"type": "doc"},
                      "requested_at": "2024-05-01T12:00:00Z"})


def decision(env):
    record = json.loads(env.evaluate(REQUEST)[1])
    del record["decision_id"], record["trace_ref"]
    return record


@pytest.mark.parametrize("travel", [lambda e: pickle.loads(pickle.dumps(e)), copy.copy, copy.deepcopy],
                         ids=["pickle", "copy", "deepcopy"])
def test_an_environment_travels_with_its_validation(travel):
    env = AuthorityEnvironment(authority_config())
    unvalidated = travel(env)
    with pytest.raises(ValueError) as before:
        unvalidated.evaluate(REQUEST)
    with pytest.raises(ValueError) as original:
        env.evaluate(REQUEST)
    assert str(before.value) == str(original.value)
    env.validate()
    again = travel(env)
    assert decision(again) == decision(env)


# ---- damaged and foreign payloads ----

def payload_of(value):
    function, (data,) = value.__reduce__()
    assert function == type(value)._from_pickle
    return data


def resealed(data):
    """`data` with its checksum made right again, so that the body is what gets read."""
    return data[:-8] + struct.pack("<Q", xxhash.xxh64(data[:-8], seed=0).intdigest())


SMALL_GRAPH = pickle.loads(pickle.dumps(example_graph()))


def test_every_truncation_of_a_payload_is_refused():
    data = payload_of(SMALL_GRAPH)
    for size in range(len(data)):
        with pytest.raises(ValueError, match="^Invalid pickled Graph: "):
            Graph._from_pickle(data[:size])
        if size > 15:
            with pytest.raises(ValueError, match="^Invalid pickled Graph: "):
                Graph._from_pickle(resealed(data[:size]))


@pytest.mark.parametrize("change, message", [
    (lambda d: b"XIVB" + d[4:], "not kiv_dsl data"),
    (lambda d: b"", "not kiv_dsl data"),
    (lambda d: resealed(d[:4] + struct.pack("<H", 2) + d[6:]),
     r"format version 2 is not supported \(this kiv_dsl reads version 1\)"),
    (lambda d: d[:-1] + bytes([d[-1] ^ 1]), r"the data is corrupted \(checksum mismatch\)"),
    (lambda d: resealed(d[:6] + bytes([2]) + d[7:]), "it holds a Entity, not a Graph"),
    (lambda d: resealed(d[:-8] + b"\0" + d[-8:]), "there are bytes after the value"),
])
def test_foreign_and_damaged_payloads_are_refused_with_a_reason(change, message):
    with pytest.raises(ValueError, match=f"^Invalid pickled Graph: {message}$"):
        Graph._from_pickle(change(payload_of(SMALL_GRAPH)))


def test_a_payload_of_another_class_is_refused():
    with pytest.raises(ValueError, match=r"^Invalid pickled Entity: it holds a Graph, not a Entity$"):
        Entity._from_pickle(payload_of(SMALL_GRAPH))
    with pytest.raises(TypeError, match=r"^argument 'data': expected bytes, got str$"):
        Graph._from_pickle("KIVB")


@settings(max_examples=300, deadline=None)
@given(st.data())
def test_flipped_bytes_never_crash_and_are_refused(data):
    payload = bytearray(payload_of(SMALL_GRAPH))
    for position in data.draw(st.sets(st.integers(0, len(payload) - 1), min_size=1, max_size=4)):
        payload[position] ^= data.draw(st.integers(1, 255))
    with pytest.raises(ValueError, match="^Invalid pickled Graph: "):
        Graph._from_pickle(bytes(payload))


@settings(max_examples=500, deadline=None)
@given(st.data())
def test_changed_bodies_under_a_right_checksum_give_a_graph_or_valueerror(data):
    """A body changed by someone who also fixed the checksum reaches the reader itself:
    it must give a graph or ValueError, never a crash or another exception."""
    payload = bytearray(payload_of(SMALL_GRAPH)[:-8])
    for _ in range(data.draw(st.integers(1, 6))):
        position = data.draw(st.integers(7, len(payload) - 1))
        action = data.draw(st.sampled_from(["flip", "delete", "insert"]))
        if action == "flip":
            payload[position] = data.draw(st.integers(0, 255))
        elif action == "delete":
            del payload[position:position + data.draw(st.integers(1, 16))]
        else:
            payload[position:position] = data.draw(st.binary(min_size=1, max_size=8))
    try:
        graph = Graph._from_pickle(resealed(bytes(payload) + bytes(8)))
    except ValueError as error:
        assert str(error).startswith("Invalid pickled Graph: ")
    else:
        graph_state(graph)  # whatever was read is a graph that answers every question
