"""Reading a model back from a Graph (policies, metrics, entity instances, patterns,
concept changes, mappings, projections) and evaluating the model's own policies and
metrics: what the source declared comes back, expressions in a source form that parses
to the same tree, policy JSON that reads back to the same policy, and outcomes that match
evaluate_policy and hand-computed numbers."""

import inspect
import json
import uuid
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import (Dimension, Entity, EvaluationResult, Flow, Graph, Instance, Mapping, Projection, Resource,
                     Unit, Workspace)
from policy_json import (aggregation, binary, cast, comprehension, group_by, lit, member, policy, qty, quantifier,
                         time, unary, var)

V5_NAMESPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")
LOGISTICS = (Path(__file__).resolve().parent.parent / "examples" / "logistics.kiv").read_text()


def concept_id(namespace, name):
    return str(uuid.uuid5(V5_NAMESPACE, f"{namespace}::{name}"))


@pytest.fixture(scope="module")
def logistics():
    return Graph.parse(LOGISTICS)


# Two flows of steel, 20 and 5.25 kg, and policies and metrics over them.
SMALL = '''
Entity "A"
Entity "B"
Resource "Steel" kg
Flow "Steel" from "A" to "B" quantity 20
Flow "Steel" from "A" to "B" quantity 5.25
Policy broken per Constraint Obligation priority 1 as: count(flows)
Policy ok per Derivation Permission priority 4 @rationale "multi\\nline \\"q\\"" @tags ["x", "y"] v2.3.4 as:
  count(flows) > 1
Policy bare as: count(flows) > 5
'''


@pytest.fixture
def small():
    return Graph.parse(SMALL)


def outcome_of(result):
    """"satisfied", "violated" or "unknown", as a command line would print it."""
    return {True: "satisfied", False: "violated", None: "unknown"}[result.is_satisfied_tristate]


# ----------------------------------------------------------------------------------------
# Policies


def test_policies_come_back_as_declared(logistics, small):
    declared = [(p["name"], p["namespace"], p["id"], p["kind"], p["modality"], p["priority"], p["version"],
                 p["tags"], p["rationale"]) for p in logistics.policies() + small.policies()]
    assert declared == [
        ("max_daily_pallets", "logistics", concept_id("logistics", "max_daily_pallets"), "Constraint",
         "Obligation", 1, "1.2.0", ["capacity", "safety"], "Dock capacity"),
        ("fuel_reserve", "logistics", concept_id("logistics", "fuel_reserve"), "Constraint", "Obligation", 2,
         "1.0.0", [], None),
        ("no_empty_shipments", "logistics", concept_id("logistics", "no_empty_shipments"), "Constraint",
         "Prohibition", 3, "1.2.0", [], None),
        ("broken", "default", concept_id("default", "broken"), "Constraint", "Obligation", 1, "1.0.0", [], None),
        ("ok", "default", concept_id("default", "ok"), "Derivation", "Permission", 4, "2.3.4", ["x", "y"],
         'multi\nline "q"'),
        ("bare", "default", concept_id("default", "bare"), "Constraint", "Obligation", 0, "1.0.0", [], None),
    ]
    assert [p["expression"] for p in logistics.policies()] == [
        "forall f in flows: ((f.quantity <= 1000.0))",
        '(sum(f in flows WHERE (f.resource = "Fuel"): f.quantity) >= 500.0)',
        "exists f in flows: ((f.quantity = 0.0))",
    ]


def test_each_call_returns_new_records(small):
    first = small.policies()
    first[0]["tags"].append("changed")
    first[0]["name"] = "changed"
    assert small.policies()[0]["name"] == "broken"
    assert small.policies()[0]["tags"] == []


@pytest.mark.parametrize("source", [LOGISTICS, SMALL], ids=["logistics", "small"])
def test_policy_expressions_parse_back_to_the_same_tree(source):
    for declared in Graph.parse(source).policies():
        again = Graph.parse(f"Policy copy as: {declared['expression']}").policies()[0]
        assert again["expression"] == declared["expression"]
        assert json.loads(again["policy_json"])["expression"] == json.loads(declared["policy_json"])["expression"]


@pytest.mark.parametrize("source", [LOGISTICS, SMALL], ids=["logistics", "small"])
def test_policy_json_adds_the_same_policy_to_an_empty_graph(source):
    for declared in Graph.parse(source).policies():
        graph = Graph()
        graph.add_policy(declared["policy_json"])
        assert graph.policies() == [declared]


def test_policy_json_evaluates_that_policy(logistics, small):
    for graph in (logistics, small):
        for declared, outcome in zip(graph.policies(), graph.evaluate_policies(), strict=True):
            if outcome["error"] is not None:
                with pytest.raises(ValueError, match=r"^Policy evaluation error: ") as raised:
                    graph.evaluate_policy(declared["policy_json"])
                assert str(raised.value) == "Policy evaluation error: " + outcome["error"]
                continue
            alone = graph.evaluate_policy(declared["policy_json"])
            assert alone.is_satisfied_tristate == outcome["result"].is_satisfied_tristate
            assert [(v.name, v.message, v.severity) for v in alone.violations] == \
                [(v.name, v.message, v.severity) for v in outcome["result"].violations]


texts = st.text(max_size=6)
json_leaves = st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | texts | \
    st.floats(allow_nan=False, allow_infinity=False)
json_values = st.recursive(json_leaves, lambda inner: st.lists(inner, max_size=3) |
                           st.dictionaries(texts, inner, max_size=3), max_leaves=6)
optional_texts = st.none() | texts
leaf_expressions = (
    json_values.map(lit) | texts.map(var) | texts.map(time) |
    st.builds(member, texts, texts) |
    st.builds(qty, st.decimals(min_value=-10**20, max_value=10**20, places=3).map(str), texts) |
    st.builds(lambda start, end: {"IntervalLiteral": {"start": start, "end": end}}, texts, texts))


def compound_expressions(inner):
    optional_inner = st.none() | inner
    return (
        st.builds(binary, st.sampled_from(["And", "Plus", "Matches", "During"]), inner, inner) |
        st.builds(unary, st.sampled_from(["Not", "Negate"]), inner) |
        st.builds(cast, inner, texts) |
        st.builds(quantifier, st.sampled_from(["ForAll", "Exists", "ExistsUnique"]), texts, inner, inner) |
        st.builds(aggregation, st.sampled_from(["Count", "Sum", "Avg"]), inner, optional_texts, optional_inner) |
        st.builds(comprehension, st.sampled_from(["Min", "Max"]), texts, inner, inner, inner,
                  st.none() | st.builds(lambda d, u: {"duration": d, "unit": u}, st.integers(0, 2**64 - 1), texts),
                  optional_texts) |
        st.builds(group_by, texts, inner, inner, inner, optional_inner))


policy_records = st.fixed_dictionaries({
    "id": st.uuids().map(str),
    "name": texts,
    "namespace": texts,
    "version": st.fixed_dictionaries({part: st.integers(0, 2**32 - 1) for part in ("major", "minor", "patch")}),
    "expression": st.recursive(leaf_expressions, compound_expressions, max_leaves=8),
    "modality": st.sampled_from(["Obligation", "Prohibition", "Permission"]),
    "kind": st.sampled_from(["Constraint", "Derivation", "Obligation"]),
    "priority": st.integers(-2**31, 2**31 - 1),
    "rationale": optional_texts,
    "tags": st.lists(texts, max_size=3),
})


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(policy_records)
def test_any_policy_read_back_adds_the_same_policy(record):
    graph = Graph()
    graph.add_policy(json.dumps(record))
    (declared,) = graph.policies()
    assert (declared["id"], declared["name"], declared["namespace"], declared["modality"], declared["kind"],
            declared["priority"], declared["rationale"], declared["tags"]) == (
        record["id"], record["name"], record["namespace"], record["modality"], record["kind"], record["priority"],
        record["rationale"], record["tags"])
    assert declared["version"] == "{major}.{minor}.{patch}".format(**record["version"])
    copy = Graph()
    copy.add_policy(declared["policy_json"])
    assert copy.policies() == [declared]


def test_too_deep_an_expression_has_no_policy_json():
    chain = " and ".join(f"count(flows) > {i}" for i in range(80))
    (deep,) = Graph.parse(f"Policy deep as: {chain}").policies()
    assert deep["policy_json"] is None
    assert deep["expression"].startswith("(" * 79 + "(count(flows) > 0.0) and (count(flows) > 1.0))")
    shallow = " and ".join(f"count(flows) > {i}" for i in range(20))
    (fits,) = Graph.parse(f"Policy fits as: {shallow}").policies()
    assert Graph().add_policy(fits["policy_json"]) is None


# ----------------------------------------------------------------------------------------
# Evaluating the graph's own policies


def test_evaluate_policies_reports_every_policy_in_order(logistics, small):
    assert [(o["name"], o["namespace"], o["error"], outcome_of(o["result"]))
            for o in logistics.evaluate_policies()] == [
        ("max_daily_pallets", "logistics", None, "violated"),
        ("fuel_reserve", "logistics", None, "unknown"),
        ("no_empty_shipments", "logistics", None, "satisfied"),
    ]
    broken, ok, bare = small.evaluate_policies()
    assert broken == {"name": "broken", "namespace": "default", "result": None,
                      "error": "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"}
    assert (ok["error"], outcome_of(ok["result"]), ok["result"].violations) == (None, "satisfied", [])
    assert isinstance(bare["result"], EvaluationResult)
    assert [v.message for v in bare["result"].violations] == ["Policy 'bare' was violated"]


def test_evaluate_policies_by_name_in_any_namespace():
    graph = Graph.parse("Policy p as: true\nPolicy q as: false")
    graph.add_policy(policy(lit(False), name="p", namespace="other"))
    assert [(o["namespace"], outcome_of(o["result"])) for o in graph.evaluate_policies("p")] == [
        ("default", "satisfied"), ("other", "violated")]
    assert [o["name"] for o in graph.evaluate_policies(name="q")] == ["q"]
    assert [o["name"] for o in graph.evaluate_policies(None)] == ["p", "q", "p"]
    for missing in ("P", "", "r"):
        with pytest.raises(ValueError) as raised:
            graph.evaluate_policies(missing)
        assert str(raised.value) == f"No policy named '{missing}'"


def test_evaluate_policies_follows_the_evaluation_mode():
    graph = Graph.parse('Entity "A"\nPolicy unknown as: A.missing > 1')
    assert outcome_of(graph.evaluate_policies()[0]["result"]) == "unknown"
    graph.set_evaluation_mode(False)
    (strict,) = graph.evaluate_policies()
    with pytest.raises(ValueError) as raised:
        graph.evaluate_policy(graph.policies()[0]["policy_json"])
    assert (strict["result"], "Policy evaluation error: " + strict["error"]) == (None, str(raised.value))


# ----------------------------------------------------------------------------------------
# Metrics


def test_metric_metadata_comes_back_as_written(logistics):
    assert logistics.metrics() == [{
        "name": "pallet_throughput", "namespace": "logistics", "id": concept_id("logistics", "pallet_throughput"),
        "expression": "sum(f in flows: f.quantity)", "refresh_interval": 900, "window": 86400, "unit": "pallet",
        "threshold": "500", "target": "750", "severity": "Warning"}]


@pytest.mark.parametrize("annotations, metadata", [
    ("", {"refresh_interval": None, "window": None, "unit": None, "threshold": None, "target": None,
          "severity": None}),
    ('@threshold 0.50 @target 12.250 @severity "critical"', {"threshold": "0.50", "target": "12.250",
                                                             "severity": "Critical"}),
    ('@refresh_interval 2 "hours" @window 30 "seconds" @unit "kg" @severity "info"',
     {"refresh_interval": 7200, "window": 30, "unit": "kg", "severity": "Info"}),
    ('@severity "error" @target 0', {"severity": "Error", "target": "0"}),
])
def test_metric_metadata(annotations, metadata):
    (metric,) = Graph.parse(f'Metric "m" as: count(flows) {annotations}').metrics()
    assert {key: metric[key] for key in metadata} == metadata


@pytest.mark.parametrize("expression", [
    "sum(f in flows: f.quantity)",
    'count(f in flows where f.quantity > 10 and f.resource = "Steel": f.quantity)',
    'avg(f in flows over last 24 "hours" where f.quantity >= 1: f.quantity as "g")',
    "count(flows)",
    'sum(f in flows: f.quantity) as "g"',
    "A.name",
])
def test_metric_expressions_parse_back_to_the_same_text(expression):
    (metric,) = Graph.parse(f'Metric "m" as: {expression}').metrics()
    (again,) = Graph.parse(f'Metric "m" as: {metric["expression"]}').metrics()
    assert again == metric


def metric_value(expression, source=SMALL):
    graph = Graph.parse(f'{source}\nMetric "m" as: {expression}')
    (outcome,) = graph.evaluate_metrics()
    return outcome["value"], outcome["error"]


@pytest.mark.parametrize("expression, value", [
    ("sum(f in flows: f.quantity)", 25.25),
    ("sum(f in flows where f.quantity > 10: f.quantity)", 20.0),
    ("count(flows)", 2.0),
    ("count(f in flows where f.quantity < 10: f.quantity)", 1.0),
    ("avg(f in flows: f.quantity)", 12.625),
    ("max(f in flows: f.quantity)", 20.0),
    ("min(f in flows where f.quantity > 1000: f.quantity)", None),
    ('sum(f in flows: f.quantity) as "g"', 25.25),
    ("A.missing", None),
])
def test_metric_values(expression, value):
    assert metric_value(expression) == (value, None)


@pytest.mark.parametrize("expression, error", [
    ("count(flows) > 1", "Metric expression yields a boolean, not a number"),
    ("A.name", "Metric expression yields a string, not a number"),
    ("count(flows) + 1", "Expected a runtime-resolvable expression (literal, member access, or aggregation)"),
    ("forall f in flows: (f.quantity > 1)",
     "Expected a runtime-resolvable expression (literal, member access, or aggregation)"),
    ("sum(ships)", "Unknown collection: ships"),
])
def test_metric_errors(expression, error):
    assert metric_value(expression) == (None, error)


def test_evaluate_metrics_on_the_example(logistics):
    # 40 + 1200.50 + 85 + 18250.00, and the fifth flow declares no quantity.
    assert logistics.evaluate_metrics() == [{
        "name": "pallet_throughput", "namespace": "logistics", "value": 19575.5, "unit": "pallet",
        "threshold": "500", "target": "750", "severity": "Warning", "error": None}]


def test_a_failing_metric_does_not_stop_the_others():
    graph = Graph.parse(SMALL + '''
        Metric "first" as: count(flows) > 1 @severity "warning"
        Metric "second" as: count(flows) @threshold 1.5
    ''')
    assert [(o["name"], o["value"], o["threshold"], o["severity"], o["error"] is None)
            for o in graph.evaluate_metrics()] == [
        ("first", None, None, "Warning", False),
        ("second", 2.0, "1.5", None, True),
    ]


# ----------------------------------------------------------------------------------------
# Instances, patterns, concept changes, mappings and projections


def test_entity_instances_with_their_fields(logistics):
    depot, store = logistics.entity_instances()
    assert all(isinstance(instance, Instance) for instance in (depot, store))
    assert [(i.name, i.entity_type, i.namespace, i.id) for i in (depot, store)] == [
        ("depot_north", "Depot", "logistics", concept_id("logistics", "Depot:depot_north")),
        ("store_17", "Store", "logistics", concept_id("logistics", "Store:store_17")),
    ]
    assert [depot.get_field(key) for key in ("region", "docks", "capacity", "opened")] == [
        "north", 12.0, {"value": "800", "unit": "pallet"}, "2021-03-01T08:00:00Z"]
    assert (store.get_field("region"), store.get_field("manager")) == ("north", "alice")
    with pytest.raises(KeyError):
        store.get_field("docks")
    depot.set_field("region", "south")
    assert logistics.entity_instances()[0].get_field("region") == "north"


def test_patterns_and_concept_changes(logistics):
    assert logistics.patterns() == [{"name": "pallet_code", "namespace": "logistics",
                                     "id": concept_id("logistics", "pallet_code"), "regex": "^PAL-[0-9]{6}$"}]
    assert logistics.concept_changes() == [{
        "name": "Depot", "id": concept_id("default", "Depot"), "from_version": "1.4.0", "to_version": "2.0.0",
        "migration_policy": "rename_and_split", "breaking_change": True}]


def test_mappings_with_their_rules(logistics):
    (mapping,) = logistics.mappings()
    assert isinstance(mapping, Mapping)
    assert (mapping.name, mapping.namespace, mapping.id, mapping.target_format) == (
        "to_calm", "logistics", concept_id("logistics", "to_calm"), "Calm")
    assert mapping.rules == [
        {"primitive_type": "Entity", "primitive_name": "Depot", "target_type": "node",
         "fields": {"node_type": "system", "meta": {"tier": "gold"}}},
        {"primitive_type": "Flow", "primitive_name": "Pallets", "target_type": "relationship",
         "fields": {"protocol": "EDI"}},
    ]
    mapping.rules[0]["fields"]["node_type"] = "changed"
    assert mapping.rules[0]["fields"]["node_type"] == "system"


def test_projections_with_their_overrides(logistics):
    (projection,) = logistics.projections()
    assert isinstance(projection, Projection)
    assert (projection.name, projection.namespace, projection.id, projection.target_format) == (
        "wire", "logistics", concept_id("logistics", "wire"), "Protobuf")
    assert projection.overrides == [
        {"primitive_type": "Resource", "primitive_name": "Pallets",
         "fields": {"message": "PalletBatch", "fields": {"quantity": "count"}}},
    ]


def test_default_namespace_on_the_classes_and_in_the_dicts():
    graph = Graph.parse('''
        Entity "Depot"
        Instance d of "Depot" { }
        Pattern "code" matches "^[A-Z]+$"
        Mapping "m" for kg { Entity "Depot" -> node { } }
        Projection "p" for sbvr { Entity "Depot" { } }
    ''')
    (instance,), (mapping,), (projection,) = graph.entity_instances(), graph.mappings(), graph.projections()
    assert (instance.namespace, mapping.namespace, projection.namespace) == (None, None, None)
    assert (mapping.target_format, projection.target_format) == ("Kg", "Sbvr")
    assert mapping.rules == [{"primitive_type": "Entity", "primitive_name": "Depot", "target_type": "node",
                              "fields": {}}]
    assert graph.patterns()[0]["namespace"] == "default"


# ----------------------------------------------------------------------------------------
# Graphs built by hand and imported from CALM


MODEL_METHODS = ["policies", "metrics", "entity_instances", "patterns", "concept_changes", "mappings",
                 "projections", "evaluate_policies", "evaluate_metrics"]


@pytest.mark.parametrize("method", MODEL_METHODS)
def test_an_empty_graph_has_an_empty_model(method):
    assert getattr(Graph(), method)() == []


def test_a_graph_built_by_hand():
    graph = Graph()
    a, b = Entity("A"), Entity("B")
    steel = Resource("Steel", "kg")
    graph.add_entity(a)
    graph.add_entity(b)
    graph.add_resource(steel)
    for quantity in (20.0, 5.0):
        graph.add_flow(Flow(steel.id, a.id, b.id, quantity))
    heavy = quantifier("ForAll", "f", var("flows"), binary("GreaterThan", var("f.quantity"), lit(10)))
    total = binary("GreaterThan", comprehension("Sum", "f", var("flows"), lit(True), var("f.quantity")), lit(20))
    graph.add_policy(policy(heavy, name="heavy"))
    graph.add_policy(policy(total, name="total", modality="Permission", namespace="ops"))
    heavy_record, total_record = graph.policies()
    assert (heavy_record["name"], heavy_record["namespace"], heavy_record["modality"]) == (
        "heavy", "default", "Obligation")
    assert (total_record["name"], total_record["namespace"], total_record["modality"]) == (
        "total", "ops", "Permission")
    assert json.loads(heavy_record["policy_json"])["expression"] == heavy
    assert json.loads(total_record["policy_json"])["expression"] == {
        "Binary": {"op": "GreaterThan",
                   "left": {"AggregationComprehension": {"function": "Sum", "variable": "f",
                                                         "collection": {"Variable": "flows"},
                                                         "predicate": {"Literal": True},
                                                         "projection": {"Variable": "f.quantity"}}},
                   "right": {"Literal": 20}}}
    assert heavy_record["expression"] == "forall f in flows: ((f.quantity > 10))"
    assert [(o["name"], outcome_of(o["result"])) for o in graph.evaluate_policies()] == [
        ("heavy", "violated"), ("total", "satisfied")]


def test_a_graph_imported_from_calm(logistics):
    imported = Graph.import_calm(logistics.export_calm())

    def essentials(records):
        return [(p["name"], p["namespace"], p["id"], p["kind"], p["modality"], p["priority"], p["expression"])
                for p in records]

    assert essentials(imported.policies()) == essentials(logistics.policies())
    assert imported.patterns() == logistics.patterns()
    assert [(o["name"], o["error"], outcome_of(o["result"])) for o in imported.evaluate_policies()] == \
        [(o["name"], o["error"], outcome_of(o["result"])) for o in logistics.evaluate_policies()]
    for declared in imported.policies():
        graph = Graph()
        graph.add_policy(declared["policy_json"])
        assert graph.policies() == [declared]


# ----------------------------------------------------------------------------------------
# Signatures and argument errors


@pytest.mark.parametrize("method, signature", [(name, "(self, /)") for name in MODEL_METHODS
                                               if name != "evaluate_policies"]
                         + [("evaluate_policies", "(self, /, name=None)")])
def test_signatures(method, signature):
    assert str(inspect.signature(getattr(Graph, method))) == signature


@pytest.mark.parametrize("call, message", [
    (lambda g: g.evaluate_policies(5), "argument 'name': expected str, got int"),
    (lambda g: g.evaluate_policies(name=b"p"), "argument 'name': expected str, got bytes"),
    (lambda g: g.evaluate_policies("p", "q"), "evaluate_policies() takes at most 1 arguments (2 given)"),
    (lambda g: g.policies(1), "policies() takes at most 0 arguments (1 given)"),
    (lambda g: g.evaluate_metrics(x=1), "evaluate_metrics() got an unexpected keyword argument 'x'"),
])
def test_argument_errors(small, call, message):
    with pytest.raises(TypeError) as raised:
        call(small)
    assert str(raised.value) == message


def test_declared_units_and_dimensions(logistics):
    assert logistics.units() == [Unit("pallet", "pallet", "Count", 1, "pallet"),
                                 Unit("kWh", "kWh", "Energy", 3600000, "J")]
    assert logistics.dimensions() == [Dimension.parse("Energy")]
    # Declared twice (two files of a workspace), listed once; a graph built by hand declares none.
    twice = 'Dimension "Energy"\nUnit "kWh" of "Energy" factor 3600000 base "J"\n'
    graph = Workspace.from_sources({"a.kiv": twice, "b.kiv": twice}).graph
    assert [u.symbol for u in graph.units()] == ["kWh"] and len(graph.dimensions()) == 1
    assert Graph().units() == [] and Graph().dimensions() == []
