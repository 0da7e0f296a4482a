"""CALM import from Python: error prefixes, hostile documents, and the export/import round
trip over generated graphs."""

import json
import uuid

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import Entity, Flow, Graph, Resource, ResourceInstance
from policy_json import binary, lit, member, policy, quantifier, unary, var

NAME_NAMESPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")
METADATA = {"kiv:exported": True, "kiv:version": "0.11.0"}


def concept_id(namespace, name):
    return str(uuid.uuid5(NAME_NAMESPACE, f"{namespace}::{name}"))


def document(nodes=(), relationships=()):
    return json.dumps({"metadata": METADATA, "nodes": list(nodes), "relationships": list(relationships)})


def test_text_that_is_not_json():
    with pytest.raises(ValueError, match=r"^Invalid JSON: expected ident at line 1 column 2$"):
        Graph.import_calm("not json")


@pytest.mark.parametrize("text, message", [
    ("{}", "Import error: Failed to parse CALM model: missing field `metadata`"),
    (json.dumps({"metadata": METADATA, "nodes": []}),
     "Import error: Failed to parse CALM model: missing field `relationships`"),
    (document([{"unique-id": "a", "node-type": "actor"}]), "Import error: Failed to parse CALM model: missing field `name`"),
    (document([{"unique-id": 1, "node-type": "actor", "name": "A"}]),
     "Import error: Failed to parse CALM model: invalid type: integer `1`, expected a string"),
    (document([{"unique-id": "p", "node-type": "constraint", "name": "P", "metadata": {"kiv:expression": "a = = b"}}]),
     "Import error: Failed to parse policy expression: Grammar error: "),
    (document(relationships=[{"unique-id": "r", "relationship-type": "association",
                              "parties": {"source": "x", "destination": "y"}}]),
     "Import error: Unknown source ID: x"),
    (document([{"unique-id": "a", "node-type": "actor", "name": "A"}],
              [{"unique-id": "r", "relationship-type": "ownership", "parties": {"owner": "a", "owned": "a"}}]),
     "Import error: Ownership relationships should be modeled as Instances, not Simple relationships"),
])
def test_import_errors(text, message):
    with pytest.raises(ValueError) as raised:
        Graph.import_calm(text)
    assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize("text", [
    "[" * 100000 + "]" * 100000,
    '{"metadata": ' + "{" * 5000,
    document([{"unique-id": "a", "node-type": "actor", "name": "A", "metadata": {"kiv:attributes": [[[[[]]]]]}}] * 3),
    document([{"unique-id": "a", "node-type": "constraint", "name": "P", "metadata": {"kiv:expression": "(" * 20000}}]),
    document([{"unique-id": str(i), "node-type": "instance", "name": "I", "metadata": {}} for i in range(1000)]),
    '{"metadata": {"kiv:exported": true, "kiv:version": "\\ud800"}, "nodes": [], "relationships": []}',
    b'{"metadata": {"kiv:exported": true, "kiv:version": "\xff"}}'.decode("latin-1"),
])
def test_hostile_documents_fail_cleanly(text):
    with pytest.raises(ValueError, match=r"^(Invalid JSON|Import error): "):
        Graph.import_calm(text)


def test_exported_graph_imports_back_with_the_same_ids():
    graph = Graph()
    plant, store = Entity("Plant", "factory"), Entity("Store")
    steel = Resource("Steel", "kg", "factory")
    for item in (plant, store):
        graph.add_entity(item)
    graph.add_resource(steel)
    graph.add_flow(Flow(steel.id, plant.id, store.id, 2.5))
    graph.add_instance(ResourceInstance(steel.id, store.id))
    copy = Graph.import_calm(graph.export_calm())
    assert [e.id for e in copy.all_entities()] == [plant.id, store.id]
    assert [r.id for r in copy.all_resources()] == [steel.id]
    assert copy.all_resources()[0].unit == "kg"
    [flow] = copy.all_flows()
    assert (flow.resource_id, flow.from_id, flow.to_id, flow.quantity) == (steel.id, plant.id, store.id, 2.5)
    assert copy.instance_count() == 1 and copy.all_instances()[0].id != graph.all_instances()[0].id


def test_associations_do_not_multiply_over_round_trips():
    graph = Graph()
    a, b = Entity("A"), Entity("B")
    graph.add_entity(a)
    graph.add_entity(b)
    graph.add_association(a.id, b.id, "association")
    graph.add_association(a.id, b.id, "uses")
    expected = graph.get_entity(a.id).get_attribute("associations")
    for _ in range(3):
        graph = Graph.import_calm(graph.export_calm())
    assert graph.get_entity(a.id).get_attribute("associations") == expected


def test_an_association_to_a_target_outside_the_graph_survives_round_trips():
    graph = Graph()
    a = Entity("A")
    a.set_attribute("associations", [{"target": "missing", "type": "association"}])
    graph.add_entity(a)
    for _ in range(2):
        graph = Graph.import_calm(graph.export_calm())
    assert graph.get_entity(a.id).get_attribute("associations") == [{"target": "missing", "type": "association"}]


def test_quoted_texts_in_expressions_survive_round_trips():
    graph = Graph()
    condition = binary("GreaterThan", {"Cast": {"operand": var("x"), "target_type": 'a"b\\c'}}, lit(1))
    graph.add_policy(policy(condition))
    document = json.loads(graph.export_calm())
    assert document["nodes"][0]["metadata"]["kiv:expression"] == '(x as "a\\"b\\\\c" > 1)'
    again = Graph.import_calm(json.dumps(document))
    # (Integer literals come back as floating-point numbers.)
    assert json.loads(again.export_calm())["nodes"][0]["metadata"]["kiv:expression"] == '(x as "a\\"b\\\\c" > 1.0)'


# --- Round trip over generated graphs ---------------------------------------------------

names = st.text(alphabet="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-", min_size=1, max_size=12)
namespaces = st.sampled_from([None, "sales", "ops"])
json_leaves = st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | st.text(max_size=8) | \
    st.floats(allow_nan=False, allow_infinity=False).filter(lambda x: x != int(x) if abs(x) < 2**53 else False)
json_values = st.recursive(json_leaves, lambda inner: st.lists(inner, max_size=3) |
                           st.dictionaries(st.text(max_size=5), inner, max_size=3), max_leaves=8)
attributes = st.dictionaries(st.text(min_size=1, max_size=6).filter(lambda k: k != "associations"), json_values,
                             max_size=3)
quantities = st.decimals(min_value=-10**6, max_value=10**6, places=2, allow_nan=False, allow_infinity=False)
identifiers = st.sampled_from(["f", "x", "item"])
# Numbers stay positive: the grammar reads "-0.5" as a negation of 0.5, an equal meaning
# with another tree.
conditions = st.recursive(
    st.builds(lambda v, field, number: binary("GreaterThanOrEqual", member(v, field), lit(number)),
              identifiers, st.sampled_from(["quantity", "amount"]), st.floats(0, 100).map(lambda x: round(x, 2) + 0.5)) |
    st.builds(lambda v: binary("Contains", member(v, "tag"), lit("x")), identifiers) |
    st.booleans().map(lit),
    lambda inner: st.builds(lambda op, l, r: binary(op, l, r), st.sampled_from(["And", "Or"]), inner, inner) |
    inner.map(lambda c: unary("Not", c)) |
    st.builds(lambda q, c: quantifier(q, "f", var("flows"), c), st.sampled_from(["ForAll", "Exists", "ExistsUnique"]),
              inner),
    max_leaves=5)


@st.composite
def graphs(draw):
    graph = Graph()
    entities = {}
    for name, namespace in draw(st.lists(st.tuples(names, namespaces), max_size=6)):
        entity = Entity(name, namespace)
        if entity.id in entities:
            continue
        for key, value in draw(attributes).items():
            entity.set_attribute(key, value)
        graph.add_entity(entity)
        entities[entity.id] = entity
    resources = {}
    for name, namespace, unit in draw(st.lists(st.tuples(names, namespaces, st.sampled_from(["kg", "USD", "crates"])),
                                               max_size=3)):
        resource = Resource(name, unit, namespace)
        if resource.id in resources:
            continue
        graph.add_resource(resource)
        resources[resource.id] = resource
    ids = list(entities)
    if ids and resources:
        for source, target, resource, quantity in draw(st.lists(st.tuples(
                st.sampled_from(ids), st.sampled_from(ids), st.sampled_from(list(resources)), quantities), max_size=5)):
            graph.add_flow(Flow(resource, source, target, float(quantity)))
        for owner, resource in draw(st.lists(st.tuples(st.sampled_from(ids), st.sampled_from(list(resources))),
                                             max_size=2)):
            graph.add_instance(ResourceInstance(resource, owner))
    if ids:
        for owner, owned, kind in draw(st.lists(st.tuples(st.sampled_from(ids), st.sampled_from(ids),
                                                          st.sampled_from(["association", "uses"])), max_size=4)):
            graph.add_association(owner, owned, kind)
    seen = set()
    for name, namespace, condition, modality in draw(st.lists(st.tuples(
            names, st.sampled_from(["default", "sales"]), conditions,
            st.sampled_from(["Obligation", "Prohibition", "Permission"])), max_size=3)):
        if (name, namespace) in seen:
            continue
        seen.add((name, namespace))
        graph.add_policy(policy(condition, name=name, namespace=namespace, modality=modality,
                                policy_id=concept_id(namespace, name)))
    return graph


def comparable(text):
    """The exported document with the random ids of resource instances replaced by their
    position."""
    doc = json.loads(text)
    del doc["metadata"]["kiv:timestamp"]
    for position, node in enumerate(n for n in doc["nodes"] if n["node-type"] == "instance"):
        node["unique-id"] = node["name"] = f"instance {position}"
    return doc


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(graphs())
def test_round_trip_preserves_what_the_document_carries(graph):
    exported = graph.export_calm()
    copy = Graph.import_calm(exported)
    assert comparable(copy.export_calm()) == comparable(exported)
    for original, restored in zip(graph.all_entities(), copy.all_entities(), strict=True):
        assert (restored.id, restored.name, restored.namespace) == (original.id, original.name, original.namespace)
    for original, restored in zip(graph.all_flows(), copy.all_flows(), strict=True):
        assert (restored.resource_id, restored.from_id, restored.to_id, restored.quantity) == \
            (original.resource_id, original.from_id, original.to_id, original.quantity)
    assert copy.instance_count() == graph.instance_count()
