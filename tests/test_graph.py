"""The Graph class: building a graph by hand, insertion checks and their messages,
lookups, insertion order, associations, copy semantics and borrow conflicts."""

import collections.abc
import inspect
import uuid

import pytest

from kiv_dsl import Entity, Flow, Graph, Instance, Relation, Resource, ResourceInstance, Role

UNKNOWN = str(uuid.uuid5(uuid.NAMESPACE_DNS, "nobody"))


@pytest.fixture
def small():
    """A graph with entities A and B and the resource Cash, and the objects added."""
    graph = Graph()
    a, b, cash = Entity("A"), Entity("B"), Resource("Cash", "USD")
    graph.add_entity(a)
    graph.add_entity(b)
    graph.add_resource(cash)
    return graph, a, b, cash


def counts(graph):
    return (graph.entity_count(), graph.resource_count(), graph.flow_count(), graph.instance_count(),
            graph.role_count(), graph.relation_count(), graph.pattern_count())


def test_new_graph():
    graph = Graph()
    assert repr(graph) == "Graph(entities=0, resources=0, flows=0, instances=0)"
    assert counts(graph) == (0, 0, 0, 0, 0, 0, 0)
    assert graph.use_three_valued_logic() is True
    graph.set_evaluation_mode(False)
    assert graph.use_three_valued_logic() is False
    graph.set_evaluation_mode(use_three_valued_logic=True)
    assert graph.use_three_valued_logic() is True


def test_building_a_graph(small):
    graph, a, b, cash = small
    flow = Flow(cash.id, a.id, b.id, 2.5)
    held = ResourceInstance(cash.id, b.id)
    buyer, seller = Role("Buyer"), Role("Seller")
    graph.add_flow(flow)
    graph.add_instance(held)
    graph.add_role(buyer)
    graph.add_role(seller)
    graph.add_relation(Relation("sells", seller.id, "sells to", buyer.id, via_flow_id=flow.id))
    assert counts(graph) == (2, 1, 1, 1, 2, 1, 0)
    assert repr(graph) == "Graph(entities=2, resources=1, flows=1, instances=1)"
    assert repr(graph.get_flow(flow.id)) == repr(flow)
    assert repr(graph.get_instance(held.id)) == repr(held)
    assert repr(graph.get_resource(cash.id)) == repr(cash)
    assert [repr(r) for r in graph.all_roles()] == [repr(buyer), repr(seller)]
    [relation] = graph.all_relations()
    assert (relation.predicate, relation.via_flow_id) == ("sells to", flow.id)
    assert [type(item) for item in graph.all_instances()] == [ResourceInstance]


def test_collections_keep_insertion_order():
    graph = Graph()
    names = ["Zeta", "alpha", "Mid", "beta", "Alpha"]
    for name in names:
        graph.add_entity(Entity(name))
        graph.add_resource(Resource(name, "kg", "stock"))
    assert [entity.name for entity in graph.all_entities()] == names
    assert [resource.name for resource in graph.all_resources()] == names
    entities = graph.all_entities()
    flows = [Flow(graph.all_resources()[i % 5].id, entities[i % 5].id, entities[(i * 3) % 5].id, i) for i in range(20)]
    for flow in flows:
        graph.add_flow(flow)
    assert [flow.id for flow in graph.all_flows()] == [flow.id for flow in flows]
    for entity in entities:
        assert [f.id for f in graph.flows_from(entity.id)] == [f.id for f in flows if f.from_id == entity.id]
        assert [f.id for f in graph.flows_to(entity_id=entity.id)] == [f.id for f in flows if f.to_id == entity.id]


def test_name_lookups_return_the_first_match():
    graph = Graph()
    graph.add_entity(Entity("Customer", "b"))
    graph.add_entity(Entity("Customer", "a"))
    graph.add_role(Role("Buyer", "x"))
    graph.add_role(Role("Buyer"))
    graph.add_resource(Resource("Cash", "USD", "z"))
    assert graph.find_entity_by_name("Customer") == Entity("Customer", "b").id
    assert graph.find_role_by_name(name="Buyer") == Role("Buyer", "x").id
    assert graph.find_resource_by_name("Cash") == Resource("Cash", "kg", "z").id
    for find in (graph.find_entity_by_name, graph.find_role_by_name, graph.find_resource_by_name):
        assert find("customer") is None
        assert find("") is None
    assert graph.find_resource_by_name("Customer") is None


@pytest.mark.parametrize("kind", ["entity", "resource", "flow", "instance"])
def test_lookups_by_id(small, kind):
    graph, a, b, cash = small
    stored = {"entity": a, "resource": cash, "flow": Flow(cash.id, a.id, b.id, 1),
              "instance": ResourceInstance(cash.id, a.id)}[kind]
    if kind in ("flow", "instance"):
        getattr(graph, f"add_{kind}")(stored)
    has, get = getattr(graph, f"has_{kind}"), getattr(graph, f"get_{kind}")
    assert has(stored.id) is True and repr(get(stored.id)) == repr(stored)
    assert has(stored.id.upper()) is True
    assert has(UNKNOWN) is False and get(id=UNKNOWN) is None
    for text in ("not-a-uuid", "", stored.id + "0"):
        assert has(text) is False
        with pytest.raises(ValueError, match="^Invalid UUID: .+"):
            get(text)


def test_flows_of_unknown_and_malformed_ids(small):
    graph, a, b, cash = small
    assert graph.flows_from(UNKNOWN) == [] and graph.flows_to(cash.id) == []
    for method in (graph.flows_from, graph.flows_to):
        with pytest.raises(ValueError, match="^Invalid UUID: .+"):
            method("nope")


# ---- insertion errors ----


def test_duplicates_are_rejected_with_the_method_prefix(small):
    graph, a, b, cash = small
    flow, held, role = Flow(cash.id, a.id, b.id, 1), ResourceInstance(cash.id, a.id), Role("Buyer")
    relation = Relation("r", role.id, "p", role.id)
    added = [("entity", a, "Entity"), ("resource", cash, "Resource"), ("flow", flow, "Flow"),
             ("instance", held, "Instance"), ("role", role, "Role"), ("relation", relation, "Relation")]
    for kind, primitive, _ in added[2:]:
        getattr(graph, f"add_{kind}")(primitive)
    before = counts(graph)
    for kind, primitive, label in added:
        with pytest.raises(ValueError) as error:
            getattr(graph, f"add_{kind}")(primitive)
        assert str(error.value) == f"Add {kind} error: {label} with ID {primitive.id} already exists"
    assert counts(graph) == before


def test_kinds_do_not_share_ids():
    graph = Graph()
    graph.add_entity(Entity("Cash"))
    graph.add_role(Role("Cash"))
    graph.add_resource(Resource("Cash", "USD"))
    assert counts(graph)[:5] == (1, 1, 0, 0, 1)


@pytest.mark.parametrize(
    "ends, message",
    [
        (("unknown", "unknown", "unknown"), "Source entity not found"),
        (("cash", "b", "cash"), "Source entity not found"),
        (("a", "unknown", "unknown"), "Target entity not found"),
        (("a", "b", "unknown"), "Resource not found"),
        (("a", "b", "a"), "Resource not found"),
    ],
)
def test_flow_references_are_checked_in_order(small, ends, message):
    graph, a, b, cash = small
    ids = {"a": a.id, "b": b.id, "cash": cash.id, "unknown": UNKNOWN}
    from_id, to_id, resource_id = (ids[end] for end in ends)
    with pytest.raises(ValueError, match=f"^Add flow error: {message}$"):
        graph.add_flow(Flow(resource_id, from_id, to_id, 1))
    assert graph.flow_count() == 0 and graph.all_flows() == [] and graph.flows_from(a.id) == []


def test_a_duplicate_flow_is_reported_before_its_ends(small):
    graph, a, b, cash = small
    flow = Flow(cash.id, a.id, b.id, 1)
    graph.add_flow(flow)
    other = Graph()
    with pytest.raises(ValueError, match="^Add flow error: Source entity not found$"):
        other.add_flow(flow)
    with pytest.raises(ValueError, match=f"^Add flow error: Flow with ID {flow.id} already exists$"):
        graph.add_flow(flow)


@pytest.mark.parametrize(
    "ends, message",
    [
        (("unknown", "unknown"), "Entity not found"),
        (("unknown", "a"), "Resource not found"),
        (("cash", "cash"), "Entity not found"),
    ],
)
def test_resource_instance_references_are_checked_in_order(small, ends, message):
    graph, a, b, cash = small
    ids = {"a": a.id, "cash": cash.id, "unknown": UNKNOWN}
    resource_id, entity_id = (ids[end] for end in ends)
    with pytest.raises(ValueError, match=f"^Add instance error: {message}$"):
        graph.add_instance(ResourceInstance(resource_id, entity_id))
    assert graph.instance_count() == 0


# ---- associations ----


def test_associations_append_duplicates(small):
    graph, a, b, cash = small
    graph.add_association(a.id, b.id, "owns")
    graph.add_association(owner=a.id, owned=b.id, rel_type="owns")
    expected = {"target": b.id, "type": "owns"}
    associations = graph.get_entity(a.id).get_attribute("associations")
    assert associations == [expected, expected]
    assert list(associations[0]) == ["target", "type"]
    with pytest.raises(KeyError):
        graph.get_entity(b.id).get_attribute("associations")


@pytest.mark.parametrize(
    "existing, kept",
    [("text", []), ({"k": 1}, []), (None, []), (7, []), ([1, "x"], [1, "x"]), ([], [])],
)
def test_associations_start_from_an_existing_array_only(existing, kept):
    graph = Graph()
    owner, owned = Entity("Owner"), Entity("Owned")
    owner.set_attribute("associations", existing)
    owner.set_attribute("other", 1)
    graph.add_entity(owner)
    graph.add_entity(owned)
    graph.add_association(owner.id, owned.id, "t")
    stored = graph.get_entity(owner.id)
    assert stored.get_attribute("associations") == kept + [{"target": owned.id, "type": "t"}]
    assert stored.get_attribute("other") == 1


@pytest.mark.parametrize(
    "owner, owned, message",
    [
        ("unknown", "unknown", "Source entity not found"),
        ("a", "unknown", "Destination entity not found"),
        ("a", "cash", "Destination entity not found"),
        ("bad", "a", "invalid length: .+"),
        ("a", "bad", "invalid length: .+"),
    ],
)
def test_association_errors_change_nothing(small, owner, owned, message):
    graph, a, b, cash = small
    ids = {"a": a.id, "cash": cash.id, "unknown": UNKNOWN, "bad": "xyz"}
    with pytest.raises(ValueError, match=f"^Add association error: {message}$"):
        graph.add_association(ids[owner], ids[owned], "owns")
    with pytest.raises(KeyError):
        graph.get_entity(a.id).get_attribute("associations")


# ---- copies and borrows ----


def test_graph_holds_copies(small):
    graph, a, b, cash = small
    a.set_attribute("tier", 1)  # after adding: the graph's copy is untouched
    with pytest.raises(KeyError):
        graph.get_entity(a.id).get_attribute("tier")
    returned = graph.get_entity(a.id)
    returned.set_attribute("tier", 2)
    assert graph.get_entity(a.id) is not returned
    with pytest.raises(KeyError):
        graph.get_entity(a.id).get_attribute("tier")
    listed = graph.all_entities()[0]
    listed.set_attribute("tier", 3)
    with pytest.raises(KeyError):
        graph.all_entities()[0].get_attribute("tier")


def test_attributes_set_before_adding_are_copied_in():
    graph = Graph()
    entity = Entity("Customer", "crm")
    entity.set_attribute("tier", {"level": [1, 2]})
    graph.add_entity(entity)
    stored = graph.get_entity(entity.id)
    assert stored.get_attribute("tier") == {"level": [1, 2]}
    assert stored.namespace == "crm"


class CallsBack(collections.abc.Sequence):
    """A one-element sequence whose element is computed by calling back into Python."""

    def __init__(self, callback):
        self.callback = callback

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index != 0:
            raise IndexError(index)
        return self.callback()


def test_adding_an_object_that_is_being_changed_is_refused():
    graph = Graph()
    entity = Entity("Customer")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        entity.set_attribute("k", CallsBack(lambda: graph.add_entity(entity)))
    assert graph.entity_count() == 0 and graph.all_entities() == []
    graph.add_entity(entity)
    assert graph.entity_count() == 1


def test_reading_the_graph_while_a_value_converts_is_fine(small):
    graph, a, b, cash = small
    a.set_attribute("names", CallsBack(lambda: [e.name for e in graph.all_entities()]))
    assert a.get_attribute("names") == [["A", "B"]]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda g: g.add_entity(Resource("x", "kg")), r"^argument 'entity': expected Entity, got Resource$"),
        (lambda g: g.add_resource("Cash"), r"^argument 'resource': expected Resource, got str$"),
        (lambda g: g.add_flow(None), r"^argument 'flow': expected Flow, got NoneType$"),
        (lambda g: g.add_instance(Instance("a", "B")), r"^argument 'instance': expected ResourceInstance, got Instance$"),
        (lambda g: g.add_role(Entity("x")), r"^argument 'role': expected Role, got Entity$"),
        (lambda g: g.add_relation(Role("x")), r"^argument 'relation': expected Relation, got Role$"),
        (lambda g: g.add_association(UNKNOWN, UNKNOWN, None), r"^argument 'rel_type': expected str, got NoneType$"),
        (lambda g: g.has_entity(5), r"^argument 'id': expected str, got int$"),
        (lambda g: g.get_flow(b"x"), r"^argument 'id': expected str, got bytes$"),
        (lambda g: g.find_entity_by_name(None), r"^argument 'name': expected str, got NoneType$"),
        (lambda g: g.flows_to(1), r"^argument 'entity_id': expected str, got int$"),
        (lambda g: g.set_evaluation_mode(1), r"^argument 'use_three_valued_logic': expected bool, got int$"),
        (lambda g: g.add_entity(), r"add_entity\(\) missing required argument 'entity'"),
        (lambda g: g.entity_count(1), r"takes no arguments"),
        (lambda g: Graph(1), r"takes at most 0 arguments"),
    ],
)
def test_wrong_argument_types(call, message):
    graph = Graph()
    with pytest.raises(TypeError, match=message):
        call(graph)
    assert counts(graph) == (0, 0, 0, 0, 0, 0, 0)


# ---- the class itself ----


def test_signatures_and_docstrings():
    assert str(inspect.signature(Graph)) == "()"
    assert str(inspect.signature(Graph.add_association)) == "(self, /, owner, owned, rel_type)"
    assert str(inspect.signature(Graph.flows_from)) == "(self, /, entity_id)"
    assert str(inspect.signature(Graph.set_evaluation_mode)) == "(self, /, use_three_valued_logic)"
    assert str(inspect.signature(Graph.all_entities)) == "(self, /)"
    assert Graph.set_evaluation_mode.__doc__ == (
        "Set the evaluation mode for policy evaluation.\n"
        "When `use_three_valued_logic` is True, policies will use three-valued logic (True, False, NULL).\n"
        "When False, policies will use strict boolean logic (True, False)."
    )
    assert Graph.use_three_valued_logic.__doc__ == (
        "Get the current evaluation mode.\nReturns True if three-valued logic is enabled, False otherwise."
    )
    assert Graph.add_entity.__doc__ is None and Graph.get_entity.__doc__ is None
