"""The compilable proto3 projection: every text it writes is accepted by the protobuf compiler
and loads into the Python protobuf runtime, whatever names and attribute keys the graph
holds; export_protobuf stays as it is."""

import importlib
import inspect
import itertools
import shutil
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import Entity, Flow, Graph, Resource

descriptor_pb2 = pytest.importorskip("google.protobuf.descriptor_pb2")
from google.protobuf import descriptor, descriptor_pool, message_factory  # noqa: E402

SAMPLE_VALUES = {
    descriptor.FieldDescriptor.TYPE_STRING: "text",
    descriptor.FieldDescriptor.TYPE_BOOL: True,
    descriptor.FieldDescriptor.TYPE_INT64: -7,
    descriptor.FieldDescriptor.TYPE_DOUBLE: 0.5,
}
file_numbers = itertools.count()


@pytest.fixture(autouse=True)
def no_epoch(monkeypatch):
    monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)


def protoc():
    path = shutil.which("protoc")
    if path is None:
        pytest.skip("protoc is not installed")
    return path


def compile_proto(text, directory, name="model.proto", extra=()):
    """The file's descriptor, as protoc writes it; the test fails with protoc's message."""
    (directory / name).write_text(text, encoding="utf-8")
    out = directory / (name + ".pb")
    result = subprocess.run([protoc(), f"--proto_path={directory}", f"--descriptor_set_out={out}", *extra, name],
                            capture_output=True, text=True, check=False)
    assert result.returncode == 0, result.stderr + "\n" + text
    [file] = descriptor_pb2.FileDescriptorSet.FromString(out.read_bytes()).file
    return file


def is_repeated(field):
    # Newer runtimes drop `label` for `is_repeated`.
    if hasattr(field, "is_repeated"):
        return field.is_repeated
    return field.label == descriptor.FieldDescriptor.LABEL_REPEATED


def build_each_message(file_proto):
    """Loads the file into a fresh pool and builds one message of each type with every field
    set, which must read back equal."""
    pool = descriptor_pool.DescriptorPool()
    file = pool.Add(file_proto)
    file = pool.FindFileByName(file_proto.name)
    for message_type in file.message_types_by_name.values():
        cls = message_factory.GetMessageClass(message_type)
        message = cls()
        for field in message_type.fields:
            value = SAMPLE_VALUES[field.type]
            if is_repeated(field):
                getattr(message, field.name).append(value)
            else:
                setattr(message, field.name, value)
        assert cls.FromString(message.SerializeToString()) == message
    for service in file.services_by_name.values():
        for method in service.methods:
            assert method.input_type.file is file and method.output_type.file is file
    return file


def messages_of(file_proto):
    return {message.name: message for message in file_proto.message_type}


def fields_of(message):
    return [(field.name, field.number) for field in message.field]


def graph_of(*entities, resources=(), flows=(), attributes=None):
    graph = Graph()
    made = {}
    for name, namespace in entities:
        entity = Entity(name, namespace)
        for key, value in (attributes or {}).items():
            entity.set_attribute(key, value)
        graph.add_entity(entity)
        made[name] = entity
    for name, namespace in resources:
        resource = Resource(name, "kg", namespace)
        graph.add_resource(resource)
        made["resource " + name] = resource
    for resource, source, target, streaming in flows:
        flow = Flow(made["resource " + resource].id, made[source].id, made[target].id, 1.0)
        if streaming:
            flow.set_attribute("streaming", streaming)
        graph.add_flow(flow)
    return graph


def test_repeated_flows_give_one_rpc_and_other_streaming_a_numbered_one(tmp_path):
    graph = graph_of(("A", None), ("B", None), resources=[("R", None)],
                     flows=[("R", "A", "B", None), ("R", "A", "B", None), ("R", "B", "B", None),
                            ("R", "A", "B", "bidi")])
    text = graph.export_protobuf_compilable("p", include_services=True)
    assert text.endswith("service BService {\n"
                         "  rpc ProcessR(.p.R) returns (.p.RResponse);\n"
                         "  rpc ProcessR2(stream .p.R) returns (stream .p.RResponse);\n}\n")
    [service] = compile_proto(text, tmp_path).service
    assert [method.name for method in service.method] == ["ProcessR", "ProcessR2"]


def test_a_filtered_export_emits_the_messages_its_services_use(tmp_path):
    graph = graph_of(("A", "sales"), ("B", "sales"), resources=[("Cash", "finance")])
    flow = Flow(graph.find_resource_by_name("Cash"), graph.find_entity_by_name("A"), graph.find_entity_by_name("B"), 2.0)
    graph.add_flow(flow)
    # Flows stand in the default namespace, so that is the filter that keeps them.
    plain = graph.export_protobuf("p", namespace="default", include_services=True)
    assert "message Cash {" not in plain and "rpc ProcessCash(Cash)" in plain
    text = graph.export_protobuf_compilable("p", namespace="default", include_services=True)
    file = compile_proto(text, tmp_path)
    build_each_message(file)
    assert set(messages_of(file)) == {"Cash", "CashResponse"}


@pytest.mark.parametrize("entities, resources, include_governance, expected", [
    ([("Item", None), ("Item", "other")], [], False, ["Item", "Item2"]),
    ([("Item", None)], [("Item", None)], False, ["Item", "Item2"]),
    ([("a-b", None), ("a_b", None), ("AB", None)], [], False, ["AB", "AB2", "AB3"]),
    ([("Policy Violation", None)], [], True, ["MetricEvent", "PolicyViolation", "PolicyViolation2"]),
    ([("B Service", None), ("B", None)], [("R", None)], False, ["B", "BService", "R"]),
])
def test_colliding_names_are_made_unique(entities, resources, include_governance, expected, tmp_path):
    graph = graph_of(*entities, resources=resources)
    text = graph.export_protobuf_compilable("p", include_governance=include_governance)
    assert sorted(messages_of(compile_proto(text, tmp_path))) == expected


def test_a_service_and_a_message_of_one_name(tmp_path):
    graph = graph_of(("B Service", None), ("B", None), ("C", None), resources=[("R", None)],
                     flows=[("R", "C", "B", None)])
    file = compile_proto(graph.export_protobuf_compilable("p", include_services=True), tmp_path)
    assert "BService" in messages_of(file)
    assert [service.name for service in file.service] == ["BService2"]


@pytest.mark.parametrize("key, field", [
    ("2nd", "kiv_2nd"),
    ("größe", "gr_e"),
    ("###", "field"),
    ("message", "kiv_message"),
    ("Optional", "kiv_optional"),
    ("createdAt", "created_at"),
    ("a\0b", "a_b"),
])
def test_attribute_keys_become_valid_field_names_with_the_key_in_a_comment(key, field, tmp_path):
    graph = graph_of(("E", None), attributes={key: 1})
    text = graph.export_protobuf_compilable("p")
    escaped = key.replace("\0", "\\u0000")
    assert f"  optional int64 {field} = 3; // Attribute \"{escaped}\"\n" in text
    build_each_message(compile_proto(text, tmp_path))


def test_field_names_are_unique_as_protoc_compares_them(tmp_path):
    keys = {"id": 1, "ID": 2, "name": "x", "a_b": True, "aB": False, "ab": 0.5, "a_1": 1, "a1": 2, "": [1]}
    graph = graph_of(("E", None), attributes=keys)
    [message] = compile_proto(graph.export_protobuf_compilable("p"), tmp_path).message_type
    # Keys in ascending byte order: "", "ID", "a1", "aB", "a_1", "a_b", "ab", "id", "name".
    assert fields_of(message) == [("id", 1), ("name", 2), ("field", 3), ("id_2", 4), ("a1", 5), ("a_b", 6),
                                  ("a_1_2", 7), ("a_b_2", 8), ("ab_3", 9), ("id_3", 10), ("name_2", 11)]


def test_field_numbers_skip_the_range_protoc_reserves(tmp_path):
    graph = graph_of(("E", None), attributes={f"k{number:05}": number for number in range(19000)})
    [message] = compile_proto(graph.export_protobuf_compilable("p"), tmp_path).message_type
    numbers = [field.number for field in message.field]
    assert numbers[18998] == 18999 and numbers[18999] == 20000 and numbers[-1] == 20002


@pytest.mark.parametrize("package, statement", [
    ("acme.models", "package acme.models;"),
    ("1st.größe-x..y", "package _1st.gr__e_x.y;"),
    ("", None),
    ("...", None),
])
def test_packages(package, statement, tmp_path):
    text = graph_of(("E", None), resources=[("R", None)], flows=[("R", "E", "E", None)]) \
        .export_protobuf_compilable(package, include_services=True)
    lines = text.splitlines()
    assert [line for line in lines if line.startswith("package ")] == ([statement] if statement else [])
    qualified = "." + statement[len("package "):-1] + ".R" if statement else ".R"
    assert f"  rpc ProcessR({qualified}) returns ({qualified}Response);" in lines
    build_each_message(compile_proto(text, tmp_path))


def test_control_characters_in_comments(tmp_path):
    graph = graph_of(("evil\0\x1b\nmessage X {}", "ns\r\x7f"))
    text = graph.export_protobuf_compilable("p", projection_name="a\0b")
    assert "// Projection: a b\n" in text and "// KIV Entity: evil   message X {}\n" in text
    build_each_message(compile_proto(text, tmp_path))


def test_generated_python_module_imports(tmp_path, monkeypatch):
    graph = graph_of(("Order line", None), ("Store", None), resources=[("Cash", None)],
                     flows=[("Cash", "Order line", "Store", "streaming")], attributes={"2nd": "x", "class": 1})
    name = f"kiv_compiles_{next(file_numbers)}"
    text = graph.export_protobuf_compilable(f"{name}.models", include_governance=True, include_services=True)
    compile_proto(text, tmp_path, f"{name}.proto", extra=[f"--python_out={tmp_path}"])
    monkeypatch.syspath_prepend(str(tmp_path))
    module = importlib.import_module(f"{name}_pb2")
    line = module.OrderLine(id="1", name="n", kiv_2nd="x", **{"class": 3})
    assert module.OrderLine.FromString(line.SerializeToString()) == line
    assert module.DESCRIPTOR.services_by_name["StoreService"].methods_by_name["ProcessCash"].output_type.name == \
        "CashResponse"
    sys.modules.pop(f"{name}_pb2", None)


def test_published_surface():
    assert str(inspect.signature(Graph.export_protobuf_compilable)) == (
        "(self, /, package, namespace='', projection_name='', include_governance=False, include_services=False)")
    assert Graph.export_protobuf_compilable.__doc__.startswith(
        "Export the graph as a proto3 schema that protoc accepts, whatever the names in it.")
    with pytest.raises(TypeError, match="export_protobuf_compilable"):
        Graph().export_protobuf_compilable()
    with pytest.raises(TypeError, match="argument 'include_services'"):
        Graph().export_protobuf_compilable("p", include_services="yes")


# --- Generated graphs with hostile names ----------------------------------------------

hostile_texts = st.text(st.characters(codec="utf-8", exclude_categories=("Cs",)), max_size=8) | \
    st.sampled_from(["message", "Service", "PolicyViolation", "id", "name", "2nd", "größe", "a_b", "aB", "R",
                     "RResponse", "Process R", "Process", "BService", "__", "syntax", "optional", "x\0y", "é"])
json_values = st.none() | st.booleans() | st.integers(-2**63, 2**63 - 1) | st.floats(allow_nan=False) | \
    st.text(max_size=3) | st.lists(st.integers(-9, 9), max_size=2) | \
    st.dictionaries(st.text(max_size=2), st.integers(-9, 9), max_size=2)
namespaces = st.sampled_from([None, "sales"])


@st.composite
def hostile_graphs(draw):
    graph = Graph()
    entities, resources = [], []
    for name, namespace, attributes in draw(st.lists(st.tuples(
            hostile_texts, namespaces, st.dictionaries(hostile_texts, json_values, max_size=5)), min_size=1,
            max_size=5)):
        entity = Entity(name, namespace)
        if graph.get_entity(entity.id) is not None:
            continue
        for key, value in attributes.items():
            entity.set_attribute(key, value)
        graph.add_entity(entity)
        entities.append(entity.id)
    for name, namespace, attributes in draw(st.lists(st.tuples(
            hostile_texts, namespaces, st.dictionaries(hostile_texts, json_values, max_size=3)), max_size=3)):
        resource = Resource(name, draw(st.sampled_from(["kg", "USD"])), namespace)
        if graph.get_resource(resource.id) is not None:
            continue
        for key, value in attributes.items():
            resource.set_attribute(key, value)
        graph.add_resource(resource)
        resources.append(resource.id)
    if resources:
        for source, target, resource, streaming in draw(st.lists(st.tuples(
                st.sampled_from(entities), st.sampled_from(entities), st.sampled_from(resources),
                st.sampled_from([None, "bidi", "streaming", "client_streaming"])), max_size=6)):
            flow = Flow(resource, source, target, 1.0)
            if streaming:
                flow.set_attribute("streaming", streaming)
            graph.add_flow(flow)
    return graph


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                                                 HealthCheck.function_scoped_fixture])
@given(hostile_graphs(), hostile_texts, st.sampled_from(["", "default", "sales"]), hostile_texts, st.booleans(),
       st.booleans())
def test_every_export_compiles_and_loads(tmp_path, graph, package, namespace, projection_name, governance,
                                         services):
    text = graph.export_protobuf_compilable(package, namespace=namespace, projection_name=projection_name,
                                            include_governance=governance, include_services=services)
    file = build_each_message(compile_proto(text, tmp_path))
    assert len(file.services_by_name) == len({flow.to_id for flow in graph.all_flows()
                                              if services and namespace in ("", "default")})
