"""Graph.parse: model source to a populated graph. Each pass of the lowering (profile,
units, patterns, concept changes, entities/resources/roles, flows, relations, instances,
policies, metrics, mappings, projections), name resolution across namespaces, and every
failure with its exact text."""

import uuid
from pathlib import Path

import pytest

from kiv_dsl import Graph

V5_NAMESPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")


def concept_id(namespace, name):
    return str(uuid.uuid5(V5_NAMESPACE, f"{namespace}::{name}"))


def fresh(prefix):
    """A unit symbol no other test has registered in this process."""
    return f"{prefix}_{uuid.uuid4().hex[:8]}"


def parse_error(source):
    with pytest.raises(ValueError) as raised:
        Graph.parse(source)
    return str(raised.value)


# ----------------------------------------------------------------------------------------
# What a parsed graph holds


def test_empty_source_gives_an_empty_graph():
    graph = Graph.parse("")
    assert repr(graph) == "Graph(entities=0, resources=0, flows=0, instances=0)"
    assert graph.use_three_valued_logic() is True


def test_a_small_model_is_reachable_through_the_graph():
    graph = Graph.parse('''
        @namespace "shop"
        Entity "Store"
        Entity "Warehouse" v1.0.0 @replaces "Depot" v0.9.0 in logistics
        Resource "Pallet" units in logistics
        Flow "Pallet" @cadence "daily" from "Warehouse" to "Store" quantity 40.50
        Role "Buyer"
        Role "Seller"
        Relation "trades" subject: "Buyer" predicate: "buys from" object: "Seller" via: flow "Pallet"
        Pattern "sku" matches "^[A-Z]{3}-[0-9]+$"
    ''')
    assert (graph.entity_count(), graph.resource_count(), graph.flow_count(), graph.role_count(),
            graph.relation_count(), graph.pattern_count(), graph.instance_count()) == (2, 1, 1, 2, 1, 1, 0)
    store, warehouse = graph.all_entities()
    assert (store.name, store.namespace, store.id) == ("Store", "shop", concept_id("shop", "Store"))
    assert (warehouse.namespace, warehouse.id) == ("logistics", concept_id("logistics", "Warehouse"))
    (pallet,) = graph.all_resources()
    assert (pallet.namespace, pallet.unit) == ("logistics", "units")
    (flow,) = graph.all_flows()
    assert (flow.from_id, flow.to_id, flow.resource_id) == (warehouse.id, store.id, pallet.id)
    assert flow.quantity == 40.5
    assert flow.namespace == "shop"
    with pytest.raises(KeyError):
        flow.get_attribute("cadence")  # flow annotations stay in the source
    (trades,) = graph.all_relations()
    assert trades.namespace == "shop"
    assert trades.predicate == "buys from"
    assert trades.subject_role_id == concept_id("shop", "Buyer")
    assert trades.object_role_id == concept_id("shop", "Seller")
    assert trades.via_flow_id == pallet.id


def test_every_declaration_kind_lowers():
    graph = Graph.parse('''
        @namespace "demo"
        @version "2.0.0"
        @profile "data"
        Dimension "Energy"
        Entity "A"
        Entity "B"
        Resource "Cash" USD
        Flow "Cash" from "A" to "B"
        Pattern "code" matches "[0-9]+"
        Role "R"
        Relation "rel" subject: "R" predicate: "p" object: "R"
        Instance a1 of "A" { size: 3, weight: 2 "kg", seen: "x", owner: alice }
        Policy p per Constraint Obligation priority 1 @rationale "why" @tags ["t"] as: true
        ConceptChange "A" @from_version v1.0.0 @to_version v2.0.0 @migration_policy copy @breaking_change true
        Metric "m" as: count(flows) @threshold 10 @severity "warning"
        Mapping "to_calm" for calm { Entity "A" -> Node { kind: "service" } }
        Projection "proto" for protobuf { Resource "Cash" { type: "int64" } }
    ''')
    assert (graph.entity_count(), graph.flow_count(), graph.role_count(), graph.relation_count(),
            graph.pattern_count()) == (2, 1, 1, 1, 1)


@pytest.mark.parametrize("source", [
    'Flow "Cash" from "A" to "B"\nEntity "A"\nEntity "B"\nResource "Cash"',
    'Relation "r" subject: "R" predicate: "p" object: "R" via: flow "Cash"\nRole "R"\nResource "Cash"',
    'Instance i of "A"\nEntity "A"',
])
def test_references_may_point_to_later_declarations(source):
    Graph.parse(source)


def test_flow_without_quantity_has_zero():
    (flow,) = Graph.parse('Entity "A"\nResource "Cash"\nFlow "Cash" from "A" to "A"').all_flows()
    assert flow.quantity == 0


@pytest.mark.parametrize("declaration, unit", [
    ('Resource "Plain"', "units"),
    ('Resource "Gadgets" widgets', "widgets"),
    ('Resource "Cash" USD in finance', "USD"),
    ('Resource "Goods" in finance', "units"),
])
def test_resource_units(declaration, unit):
    (resource,) = Graph.parse(declaration).all_resources()
    assert resource.unit == unit


def test_exported_declarations_lower_like_plain_ones():
    graph = Graph.parse('export Entity "A"\nexport Resource "Cash"\nexport Flow "Cash" from "A" to "A"')
    assert (graph.entity_count(), graph.resource_count(), graph.flow_count()) == (1, 1, 1)
    assert parse_error('Entity "A"\nexport Entity "A"') == (
        "Parse error: Duplicate declaration: Entity 'A' already declared in namespace 'default' at 0:0")


# ----------------------------------------------------------------------------------------
# Namespaces and name resolution


def test_the_same_name_in_two_namespaces_is_two_entities():
    graph = Graph.parse('Entity "Customer" in a\nEntity "Customer" in b')
    assert [entity.id for entity in graph.all_entities()] == [concept_id("a", "Customer"),
                                                              concept_id("b", "Customer")]


@pytest.mark.parametrize("file_namespace, expected", [("a", "a"), ("b", "b")])
def test_references_prefer_the_file_namespace(file_namespace, expected):
    graph = Graph.parse(f'''@namespace "{file_namespace}"
        Entity "Customer" in b
        Entity "Customer" in a
        Entity "Shop" in z
        Resource "Cash" in z
        Flow "Cash" from "Shop" to "Customer"''')
    (flow,) = graph.all_flows()
    assert flow.to_id == concept_id(expected, "Customer")
    assert flow.from_id == concept_id("z", "Shop")  # the only Shop, in another namespace


@pytest.mark.parametrize("source, message", [
    ('@namespace "c"\nEntity "Customer" in b\nEntity "Customer" in a\nEntity "Shop"\nResource "Cash"\n'
     'Flow "Cash" from "Shop" to "Customer"',
     "Ambiguous reference 'Customer' found in namespaces: a, b"),
    ('Entity "A"\nResource "Cash" in y\nResource "Cash" in x\nFlow "Cash" from "A" to "A"',
     "Ambiguous reference 'Cash' found in namespaces: x, y"),
    ('Role "R" in b\nRole "R" in B\nRelation "r" subject: "R" predicate: "p" object: "R"',
     "Ambiguous reference 'R' found in namespaces: B, b"),
])
def test_ambiguous_references(source, message):
    assert parse_error(source) == f"Parse error: Validation error: {message}"


# ----------------------------------------------------------------------------------------
# Failures: one table per pass, each with its exact text

DUPLICATE_CASES = [
    ('Entity "Customer"\nEntity "Customer"',
     "Duplicate declaration: Entity 'Customer' already declared in namespace 'default' at 0:0"),
    ('@namespace "s"\nEntity "Customer"\nEntity "Customer" in s',
     "Duplicate declaration: Entity 'Customer' already declared in namespace 's' at 0:0"),
    ('Resource "Cash"\nResource "Cash" USD',
     "Duplicate declaration: Resource 'Cash' already declared in namespace 'default' at 0:0"),
    ('Role "R" in x\nRole "R" in x',
     "Duplicate declaration: Role 'R' already declared in namespace 'x' at 0:0"),
    ('Role "R"\nRelation "r" subject: "R" predicate: "p" object: "R"\n'
     'Relation "r" subject: "R" predicate: "q" object: "R"',
     "Duplicate declaration: Relation 'r' already declared at 0:0"),
    ('Pattern "p" matches "a"\nPattern "p" matches "b"',
     f"Grammar error: Pattern with ID {concept_id('default', 'p')} already exists"),
    ('ConceptChange "C" @from_version v1.0.0 @to_version v2.0.0 @migration_policy m\n'
     'ConceptChange "C" @from_version v2.0.0 @to_version v3.0.0 @migration_policy m',
     f"Grammar error: Failed to add concept change: ConceptChange with ID {concept_id('default', 'C')} "
     "already exists"),
    ('Policy p as: true\nPolicy p as: false',
     f"Grammar error: Failed to add policy 'p': Policy with ID {concept_id('default', 'p')} already exists"),
    ('Metric "m" as: 1\nMetric "m" as: 2',
     f"Grammar error: Failed to add metric 'm': Metric with ID {concept_id('default', 'm')} already exists"),
    ('Mapping "m" for calm { }\nMapping "m" for kg { }',
     f"Grammar error: Failed to add mapping: Mapping with ID {concept_id('default', 'm')} already exists"),
    ('Projection "p" for calm { }\nProjection "p" for sbvr { }',
     f"Grammar error: Failed to add projection: Projection with ID {concept_id('default', 'p')} "
     "already exists"),
    ('Entity "Customer"\nEntity "Vendor"\nInstance alice of "Customer"\nInstance alice of "Vendor"',
     "Grammar error: Failed to add entity instance 'alice': Entity instance 'alice' already exists"),
]


@pytest.mark.parametrize("source, message", DUPLICATE_CASES)
def test_duplicates(source, message):
    assert parse_error(source) == f"Parse error: {message}"


REFERENCE_CASES = [
    ('Entity "A"\nResource "Cash"\nFlow "Cash" from "X" to "Y"', "Undefined entity: X at 0:0"),
    ('Entity "A"\nResource "Cash"\nFlow "Cash" from "A" to "Y"', "Undefined entity: Y at 0:0"),
    ('Entity "A"\nFlow "Gold" from "A" to "A"', "Undefined resource: Gold at 0:0"),
    ('Relation "r" subject: "S" predicate: "p" object: "O"', "Grammar error: Undefined subject role 'S'"),
    ('Role "S"\nRelation "r" subject: "S" predicate: "p" object: "O"',
     "Grammar error: Undefined object role 'O'"),
    ('Role "S"\nRelation "r" subject: "S" predicate: "p" object: "S" via: flow "Gold"',
     "Undefined resource: Gold at 0:0"),
    ('@namespace "shop"\nEntity "Customer" in crm\nInstance bob of "Customer"',
     "Grammar error: Failed to add entity instance 'bob': Entity 'Customer' not found in namespace 'shop'"),
    ('Instance bob of "Nobody"',
     "Grammar error: Failed to add entity instance 'bob': Entity 'Nobody' not found in namespace 'default'"),
]


@pytest.mark.parametrize("source, message", REFERENCE_CASES)
def test_unresolved_references(source, message):
    assert parse_error(source) == f"Parse error: {message}"


VALUE_CASES = [
    ('@profile "enterprise"',
     "Validation error: Unknown profile: 'enterprise'. Available profiles: default, cloud, data"),
    ('Entity "A" v4294967296.0.0', "Grammar error: Invalid entity version '4294967296.0.0': Invalid major version"),
    ('Pattern "bad" matches "("', "Grammar error: Invalid regex for pattern 'bad': "),
    ('@version "2.0"\nPolicy p as: true',
     "Grammar error: Invalid policy version '2.0': Version must be in format major.minor.patch"),
    ('Entity "A"\nInstance i of "A" { total: 1 + 2 }', "Unsupported expression 'binary'"),
    ('Entity "A"\nInstance i of "A" { owner: a.b }', "Unsupported expression 'member_access'"),
    ('Entity "A"\nInstance i of "A" { n: not true }', "Unsupported expression 'unary'"),
    ('Entity "A"\nInstance i of "A" { n: count(flows) }', "Unsupported expression 'aggregation'"),
    ('Entity "A"\nInstance i of "A" { w: interval("09:00", "17:00") }', "Unsupported expression 'interval_literal'"),
    ('Entity "A"\nInstance i of "A" { w: 3 as "kg" }', "Unsupported expression 'cast'"),
    ('Entity "A"\nInstance i of "A" { w: forall f in flows: (true) }', "Unsupported expression 'quantifier'"),
]


@pytest.mark.parametrize("source, message", VALUE_CASES)
def test_invalid_values(source, message):
    assert parse_error(source).startswith(f"Parse error: {message}")


def test_a_policy_version_beats_the_header_version():
    Graph.parse('@version "2.0"\nPolicy p v1.0.0 as: true')


def test_syntax_errors_and_bad_arguments():
    assert parse_error('Entity "A" garbage').startswith("Parse error: Syntax error at 1:12: ")
    with pytest.raises(TypeError):
        Graph.parse(42)


def test_the_earliest_pass_reports_whatever_the_source_order():
    # An undefined flow end comes first in the file, but patterns are lowered before flows.
    source = 'Flow "Cash" from "X" to "Y"\nPattern "bad" matches "("'
    assert parse_error(source).startswith("Parse error: Grammar error: Invalid regex for pattern 'bad'")


# ----------------------------------------------------------------------------------------
# Units: process-wide, compared by symbol, dimension, factor and base unit


def conflict(symbol, existing, new):
    return (f"Parse error: Grammar error: Conflicting unit '{symbol}' already registered "
            f"(existing: dimension={existing[0]}, base_factor={existing[1]}, base_unit={existing[2]}; "
            f"new: dimension={new[0]}, base_factor={new[1]}, base_unit={new[2]})")


@pytest.mark.parametrize("declaration", [
    'Unit "kg" of "Mass" factor 1 base "kg"',
    'Unit "kg" of "MASS" factor 1.000 base "kg"',
    'Unit "g" of "mass" factor 0.001 base "kg"',
    'Unit "USD" of "Currency" factor 1 base "USD"',
])
def test_re_declaring_a_built_in_unit_identically_is_accepted(declaration):
    Graph.parse(declaration)


@pytest.mark.parametrize("declaration, existing, new", [
    ('Unit "kg" of "Mass" factor 2 base "kg"', ("Mass", "1", "kg"), ("Mass", "2", "kg")),
    ('Unit "g" of "Length" factor 0.001 base "kg"', ("Mass", "0.001", "kg"), ("Length", "0.001", "kg")),
    ('Unit "h" of "Time" factor 3600 base "min"', ("Time", "3600", "s"), ("Time", "3600", "min")),
])
def test_re_declaring_a_built_in_unit_differently_is_a_conflict(declaration, existing, new):
    symbol = declaration.split('"')[1]
    assert parse_error(declaration) == conflict(symbol, existing, new)


def test_declared_units_are_registered_for_later_models():
    symbol = fresh("crate")
    graph = Graph.parse(f'Unit "{symbol}" of "Count" factor 12.0 base "units"\nResource "Boxes" {symbol}')
    assert graph.all_resources()[0].unit == symbol
    Graph.parse(f'Unit "{symbol}" of "count" factor 12 base "units"')  # equal by value
    assert parse_error(f'Unit "{symbol}" of "Count" factor 6 base "units"') == conflict(
        symbol, ("Count", "12.0", "units"), ("Count", "6", "units"))
    assert parse_error(f'Unit "{symbol}" of "Energy" factor 12.0 base "units"') == conflict(
        symbol, ("Count", "12.0", "units"), ("energy", "12.0", "units"))


def test_units_registered_before_a_failure_stay_registered():
    symbol = fresh("drum")
    parse_error(f'Unit "{symbol}" of "Volume" factor 200 base "L"\nFlow "Oil" from "A" to "B"')
    assert parse_error(f'Unit "{symbol}" of "Volume" factor 210 base "L"') == conflict(
        symbol, ("Volume", "200", "L"), ("Volume", "210", "L"))


def test_units_after_a_conflict_are_not_registered():
    later = fresh("later")
    assert parse_error(f'Unit "kg" of "Mass" factor 5 base "kg"\nUnit "{later}" of "Count" factor 2 base "units"')
    Graph.parse(f'Unit "{later}" of "Count" factor 3 base "units"')  # free to declare now


def test_a_zero_factor_is_refused():
    assert parse_error(f'Unit "{fresh("void")}" of "Count" factor 0 base "units"') == (
        "Parse error: Grammar error: Failed to register unit: Unit base_factor cannot be zero")


def test_the_example_model_parses():
    model = Path(__file__).resolve().parent.parent / "examples" / "logistics.kiv"
    graph = Graph.parse(model.read_text(encoding="utf-8"))
    assert (graph.entity_count(), graph.resource_count(), graph.flow_count(), graph.role_count(),
            graph.relation_count(), graph.pattern_count()) == (4, 4, 5, 2, 1, 1)
