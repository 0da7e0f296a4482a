"""CALM export from Python: the exact document, derived flow ids, the export time and the
method's published surface."""

import datetime
import hashlib
import inspect
import json
import re
import uuid

import pytest

from kiv_dsl import Entity, Flow, Graph, Resource, ResourceInstance
from policy_json import binary, lit, member, policy, quantifier, var

NAME_NAMESPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")


def concept_id(namespace, name):
    return str(uuid.uuid5(NAME_NAMESPACE, f"{namespace}::{name}"))


@pytest.fixture
def fixed_epoch(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")


@pytest.fixture
def small():
    graph = Graph()
    plant = Entity("Plant", "factory")
    plant.set_attribute("capacity", 40)
    store = Entity("Store")
    steel = Resource("Steel", "kg")
    graph.add_entity(plant)
    graph.add_entity(store)
    graph.add_resource(steel)
    graph.add_flow(Flow(steel.id, plant.id, store.id, 12.5))
    graph.add_association(plant.id, store.id, "association")
    condition = binary("GreaterThanOrEqual", member("f", "quantity"), lit(10.0))
    graph.add_policy(policy(quantifier("ForAll", "f", var("flows"), condition), name="MinQty",
                            modality="Prohibition", policy_id=concept_id("default", "MinQty")))
    return graph


def test_document_is_exact_with_a_fixed_epoch(small, fixed_epoch):
    plant, store, steel = concept_id("factory", "Plant"), concept_id("default", "Store"), concept_id("default", "Steel")
    flow_id = "flow-" + hashlib.sha256(f"{steel}\0{plant}\0{store}".encode()).hexdigest()
    expected = {
        "metadata": {"kiv:exported": True, "kiv:timestamp": "1970-01-01T00:00:00+00:00", "kiv:version": "0.11.0"},
        "nodes": [
            {"metadata": {"kiv:attributes": {"associations": [{"target": store, "type": "association"}], "capacity": 40},
                          "kiv:primitive": "Entity"},
             "name": "Plant", "namespace": "factory", "node-type": "actor", "unique-id": plant},
            {"metadata": {"kiv:attributes": {}, "kiv:primitive": "Entity"},
             "name": "Store", "namespace": "default", "node-type": "actor", "unique-id": store},
            {"metadata": {"kiv:attributes": {}, "kiv:primitive": "Resource", "kiv:unit": "kg"},
             "name": "Steel", "namespace": "default", "node-type": "resource", "unique-id": steel},
            {"metadata": {"kiv:expression": "forall f in flows: ((f.quantity >= 10.0))", "kiv:expression_type": "KIV",
                          "kiv:kind": "Constraint", "kiv:modality": "Prohibition", "kiv:primitive": "Policy",
                          "kiv:priority": 0},
             "name": "MinQty", "namespace": "default", "node-type": "constraint", "unique-id": concept_id("default", "MinQty")},
        ],
        "relationships": [
            {"parties": {"destination": store, "source": plant},
             "relationship-type": {"flow": {"quantity": "12.5", "resource": steel}}, "unique-id": flow_id},
            {"parties": {"destination": store, "source": plant},
             "relationship-type": "association", "unique-id": f"assoc-{plant}-{store}"},
        ],
        "version": "2.0",
    }
    text = small.export_calm()
    # Pretty-printed with two spaces and keys in ascending order: Python's own writer agrees.
    assert text == json.dumps(expected, indent=2, ensure_ascii=False)
    assert small.export_calm() == text


def test_flows_with_equal_ends_share_their_id(fixed_epoch):
    graph = Graph()
    a, b = Entity("A"), Entity("B")
    r = Resource("R", "units")
    for item in (a, b):
        graph.add_entity(item)
    graph.add_resource(r)
    graph.add_flow(Flow(r.id, a.id, b.id, 1.0))
    graph.add_flow(Flow(r.id, a.id, b.id, 2.0))
    graph.add_flow(Flow(r.id, b.id, a.id, 1.0))
    ids = [rel["unique-id"] for rel in json.loads(graph.export_calm())["relationships"]]
    assert ids[0] == ids[1] != ids[2]


def test_instance_node_is_named_by_its_id(fixed_epoch):
    graph = Graph()
    owner, cash = Entity("Owner"), Resource("Cash", "USD")
    graph.add_entity(owner)
    graph.add_resource(cash)
    instance = ResourceInstance(cash.id, owner.id)
    graph.add_instance(instance)
    node = json.loads(graph.export_calm())["nodes"][-1]
    assert node["name"] == f"Instance of {instance.id}"
    assert node["unique-id"] == instance.id
    assert node["metadata"]["kiv:entity_id"] == owner.id


@pytest.mark.parametrize("value", [None, "", "soon", "1.5", "99999999999999999999", "253402300800"])
def test_export_time_falls_back_to_the_clock(monkeypatch, value):
    if value is None:
        monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)
    else:
        monkeypatch.setenv("SOURCE_DATE_EPOCH", value)
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    stamp = json.loads(Graph().export_calm())["metadata"]["kiv:timestamp"]
    after = datetime.datetime.now(datetime.timezone.utc)
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00", stamp)
    moment = datetime.datetime.fromisoformat(stamp[:26] + "+00:00" if "." in stamp else stamp)
    assert before <= moment <= after


@pytest.mark.parametrize("value, stamp", [("1700000000", "2023-11-14T22:13:20+00:00"),
                                          ("-86400", "1969-12-31T00:00:00+00:00")])
def test_export_time_from_source_date_epoch(monkeypatch, value, stamp):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", value)
    assert json.loads(Graph().export_calm())["metadata"]["kiv:timestamp"] == stamp


def test_published_surface():
    assert str(inspect.signature(Graph.export_calm)) == "(self, /)"
    assert str(inspect.signature(Graph.import_calm)) == "(calm_json)"
    assert Graph.export_calm.__doc__ in (None, "")
    with pytest.raises(TypeError):
        Graph().export_calm(1)
