"""Standard CALM: documents that the official CALM schemas (releases 1.0 to 1.2) accept, the
official sample architectures read into graphs, and the return of every record a graph
holds through a standard document."""

import collections
import inspect
import json
import pathlib
import uuid

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from jsonschema import Draft202012Validator
from referencing import Registry, Resource as SchemaResource
from referencing.jsonschema import DRAFT202012

from kiv_dsl import Entity, Flow, Graph, Relation, ResourceInstance, Role
from policy_json import binary, lit, member, policy, quantifier, unary, var

# The official CALM schemas and samples (a copy of the FINOS files; tests/data/calm-schema/SOURCE.md).
CALM_FILES = pathlib.Path(__file__).resolve().parent / "data" / "calm-schema"
RELEASES = ["1.0", "1.1", "1.2"]
EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "logistics.kiv"
NAME_NAMESPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")


def concept_id(namespace, name):
    return str(uuid.uuid5(NAME_NAMESPACE, f"{namespace}::{name}"))


def samples():
    return sorted((CALM_FILES / "controls").glob("*.json")) if CALM_FILES.is_dir() else []


@pytest.fixture(scope="session")
def validators():
    """One validator per release, over a registry of all that release's schema files, so
    every "$ref" resolves offline."""
    if not CALM_FILES.is_dir():
        pytest.skip(f"the official CALM schemas are not at {CALM_FILES}")
    result = {}
    for release in RELEASES:
        contents = [json.loads(path.read_text(encoding="utf-8")) for path in (CALM_FILES / release).glob("*.json")]
        registry = Registry().with_resources(
            (schema["$id"], SchemaResource.from_contents(schema, default_specification=DRAFT202012))
            for schema in contents)
        calm = next(schema for schema in contents if schema["$id"].endswith("/calm.json"))
        result[release] = Draft202012Validator(calm, registry=registry)
    return result


def schema_errors(validators, release, document):
    return [f"{list(error.absolute_path)}: {error.message}" for error in validators[release].iter_errors(document)]


@pytest.fixture
def fixed_epoch(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")


def example_graph():
    return Graph.parse(EXAMPLE.read_text(encoding="utf-8"))


def attribute(item, key, default=None):
    try:
        return item.get_attribute(key)
    except KeyError:
        return default


def by_name(document):
    return {node["name"]: node for node in document["nodes"]}


# --- The schemas as an oracle ---------------------------------------------------------


@pytest.mark.parametrize("sample", samples(), ids=lambda path: path.name)
@pytest.mark.parametrize("release", RELEASES)
def test_the_official_samples_validate(validators, release, sample):
    assert schema_errors(validators, release, json.loads(sample.read_text(encoding="utf-8"))) == []


@pytest.mark.parametrize("release", RELEASES)
def test_the_validators_reject_the_kiv_document(validators, release):
    assert schema_errors(validators, release, json.loads(example_graph().export_calm())) != []


# --- Export -----------------------------------------------------------------------------


@pytest.mark.parametrize("release", RELEASES)
def test_standard_export_of_the_example_validates(validators, release):
    document = json.loads(example_graph().export_calm_standard(release))
    assert document["$schema"] == f"https://calm.finos.org/release/{release}/meta/calm.json"
    assert document["metadata"]["kiv:standard"] == release
    assert schema_errors(validators, release, document) == []


def test_example_nodes_and_relationships(fixed_epoch):
    graph = example_graph()
    document = json.loads(graph.export_calm_standard())
    nodes = by_name(document)
    assert set(nodes) == {"Depot", "Store", "Carrier", "Customs"}
    depot = nodes["Depot"]
    # The CALM mapping of the model steers the node type.
    assert depot["node-type"] == "system"
    assert nodes["Store"]["node-type"] == "actor"
    assert depot["description"] == "Entity 'Depot' in namespace 'logistics'."
    assert depot["unique-id"] == concept_id("logistics", "Depot")
    assert depot["metadata"]["kiv:primitive"] == "Entity"
    assert depot["metadata"]["kiv:entity_version"] == "2.0.0"
    assert depot["metadata"]["kiv:replaces"] == "Warehouse v1.4.0"
    assert depot["metadata"]["kiv:changes"] == ["renamed", "split by region"]
    assert "kiv:id" not in depot["metadata"]
    connects = [r for r in document["relationships"] if "connects" in r["relationship-type"]]
    assert len(connects) == graph.flow_count() == 5
    fuel = next(r for r in connects if r["metadata"]["kiv:unit"] == "L")
    assert fuel["relationship-type"]["connects"] == {"source": {"node": nodes["Carrier"]["unique-id"]},
                                                    "destination": {"node": depot["unique-id"]}}
    assert fuel["metadata"]["kiv:quantity"] == "1200.50"
    assert fuel["metadata"]["kiv:resource"] == concept_id("logistics", "Fuel")
    assert fuel["description"] == "'Carrier' sends 1200.50 L of 'Fuel' to 'Depot'."
    assert fuel["unique-id"] == next(f.id for f in graph.all_flows() if f.quantity == 1200.5)
    # "EDI", the protocol the mapping asks for, is none of CALM's.
    assert all("protocol" not in r for r in connects)
    metadata = document["metadata"]
    assert {key for key in metadata if key.startswith("kiv:")} == {
        "kiv:exported", "kiv:standard", "kiv:version", "kiv:timestamp", "kiv:dimensions", "kiv:units",
        "kiv:resources", "kiv:roles", "kiv:relations", "kiv:entity_instances", "kiv:patterns", "kiv:policies",
        "kiv:metrics", "kiv:mappings", "kiv:projections", "kiv:concept_changes"}
    assert metadata["kiv:timestamp"] == "1970-01-01T00:00:00+00:00"
    assert [r["name"] for r in metadata["kiv:resources"]] == ["Pallets", "Fuel", "Power", "Cash"]


def graph_of_two(owner_attributes=None):
    graph = Graph()
    a, b = Entity("A"), Entity("B")
    for key, value in (owner_attributes or {}).items():
        a.set_attribute(key, value)
    graph.add_entity(a)
    graph.add_entity(b)
    return graph, a, b


@pytest.mark.parametrize("association_type, form, members", [
    ("association", "interacts", lambda a, b: {"actor": a, "nodes": [b]}),
    ("uses", "interacts", lambda a, b: {"actor": a, "nodes": [b]}),
    ("Contains", "composed-of", lambda a, b: {"container": a, "nodes": [b]}),
    ("composed_of", "composed-of", lambda a, b: {"container": a, "nodes": [b]}),
    ("has part", "composed-of", lambda a, b: {"container": a, "nodes": [b]}),
    ("deployed-in", "deployed-in", lambda a, b: {"container": b, "nodes": [a]}),
    ("RUNS_ON", "deployed-in", lambda a, b: {"container": b, "nodes": [a]}),
    ("connects", "connects", lambda a, b: {"source": {"node": a}, "destination": {"node": b}}),
])
def test_associations_take_the_form_their_type_reads(validators, association_type, form, members):
    graph, a, b = graph_of_two()
    graph.add_association(a.id, b.id, association_type)
    document = json.loads(graph.export_calm_standard())
    [relationship] = document["relationships"]
    assert relationship["relationship-type"] == {form: members(a.id, b.id)}
    assert relationship["unique-id"] == f"association-{a.id}-0"
    assert relationship["metadata"] == {"kiv:primitive": "Association", "kiv:type": association_type}
    assert relationship["description"] == f"Association '{association_type}' from 'A' to 'B'."
    assert schema_errors(validators, "1.2", document) == []


def test_association_to_a_target_outside_the_graph_is_no_relationship():
    graph, a, _ = graph_of_two({"associations": [{"target": "missing", "type": "uses"},
                                                  {"target": str(uuid.uuid4()), "type": "uses"}]})
    document = json.loads(graph.export_calm_standard())
    assert document["relationships"] == []
    copy = Graph.import_calm_architecture(graph.export_calm_standard())
    assert copy.get_entity(a.id).get_attribute("associations") == a.get_attribute("associations")


INTERFACES = [{"unique-id": "api", "port": 8080}, {"unique-id": "db", "definition-url": "u", "config": {}}]
CONTROLS = {"security": {"description": "d", "requirements": [{"requirement-url": "r", "config": {"a": 1}}]},
            "not a control key": 5}


@pytest.mark.parametrize("key, value, written", [
    ("interfaces", INTERFACES, True),
    ("interfaces", [{"port": 1}], False),
    ("interfaces", "api", False),
    ("details", {"detailed-architecture": "a.json"}, True),
    ("details", {"detailed-architecture": "a.json", "other": "x"}, False),
    ("controls", CONTROLS, True),
    ("controls", {"c": {"description": "d", "requirements": [{"requirement-url": "r"}]}}, False),
    ("controls", {"c": {"description": "d", "requirements": [{"requirement-url": "r", "config": {},
                                                               "config-url": "u"}]}}, False),
    ("controls", {"c\n": {"description": 1}}, False),
    ("description", "A depot by the sea.", True),
    ("description", 7, False),
    ("node-type", "service", True),
    ("node-type", "", False),
])
def test_attributes_with_a_place_in_a_node_are_written_there_when_their_shape_fits(validators, key, value, written):
    graph, a, _ = graph_of_two({key: value})
    document = json.loads(graph.export_calm_standard())
    node = document["nodes"][0]
    assert (node.get(key) == value) is written
    assert node["metadata"]["kiv:attributes"] == {key: value}
    assert schema_errors(validators, "1.2", document) == []


def test_other_attributes_are_node_members_and_kiv_keys_of_metadata_stay_the_exporters():
    graph, a, _ = graph_of_two({"development-language": "Java", "metadata": {"tier": 1, "kiv:primitive": "x"},
                                "name": "not the name"})
    node = json.loads(graph.export_calm_standard())["nodes"][0]
    assert node["development-language"] == "Java"
    assert node["name"] == "A"
    assert node["metadata"]["tier"] == 1 and node["metadata"]["kiv:primitive"] == "Entity"


# A node keeps the "unique-id" it came with, unless an earlier node holds it or an entity of
# the graph has it as its id.
@pytest.mark.parametrize("unique_ids, kept", [
    (lambda a, b: ["calm-a", "calm-b"], [True, True]),
    (lambda a, b: ["same", "same"], [True, False]),
    (lambda a, b: [None, a.id], [False, False]),
    (lambda a, b: [b.id, None], [False, False]),
])
def test_node_unique_ids(unique_ids, kept):
    graph = Graph()
    entities = [Entity("A"), Entity("B")]
    wanted = unique_ids(*entities)
    for entity, unique_id in zip(entities, wanted):
        if unique_id is not None:
            entity.set_attribute("unique-id", unique_id)
        graph.add_entity(entity)
    graph.add_association(entities[0].id, entities[1].id, "uses")
    document = json.loads(graph.export_calm_standard())
    ids = [node["unique-id"] for node in document["nodes"]]
    assert ids == [want if keep else entity.id for want, keep, entity in zip(wanted, kept, entities)]
    for node, entity in zip(document["nodes"], entities):
        assert node["metadata"].get("kiv:id", node["unique-id"]) == entity.id
    assert document["relationships"][0]["relationship-type"]["interacts"] == {"actor": ids[0], "nodes": [ids[1]]}
    again = Graph.import_calm_architecture(json.dumps(document))
    assert [e.id for e in again.all_entities()] == [e.id for e in entities]


@pytest.mark.parametrize("version", ["2.0", "1.2 ", "", "1"])
def test_unsupported_release(version):
    with pytest.raises(ValueError, match=r"^Unsupported CALM release '.*': expected 1\.0, 1\.1 or 1\.2$"):
        Graph().export_calm_standard(version)


def test_published_surface():
    assert str(inspect.signature(Graph.export_calm_standard)) == "(self, /, version='1.2')"
    assert str(inspect.signature(Graph.import_calm_architecture)) == "(calm_json)"
    assert Graph.export_calm_standard.__doc__.startswith("Export the graph as a CALM architecture")
    assert Graph.import_calm_architecture.__doc__.startswith("Read a CALM architecture into a new graph.")
    with pytest.raises(TypeError, match="argument 'version'"):
        Graph().export_calm_standard(version=1.2)
    with pytest.raises(TypeError, match="argument 'calm_json'"):
        Graph.import_calm_architecture(b"{}")


# --- Import of any CALM architecture --------------------------------------------------

# What each sample becomes: the node types of its entities, and its associations by type
# (one per pair of nodes a relationship joins).
SAMPLE_GRAPHS = {
    "calm_architecture_calm-1.calm.json": (
        {"actor": 1, "database": 1, "service": 2, "system": 2}, {"interacts": 2, "connects": 3, "composed-of": 3}),
    "calm_architecture_calm-2.calm.json": (
        {"actor": 1, "database": 1, "service": 3, "system": 3},
        {"interacts": 3, "connects": 3, "composed-of": 3, "deployed-in": 1}),
    "calm_architecture_calm-3.calm.json": (
        {"actor": 1, "database": 1, "service": 4, "system": 4},
        {"interacts": 5, "connects": 3, "composed-of": 3, "deployed-in": 1}),
    "docs_docs_working-with-calm_architectures_calm-platform.calm.json": (
        {"actor": 1, "database": 1, "service": 2, "system": 2}, {"interacts": 2, "connects": 3, "composed-of": 3}),
    "docs_static_calm-example_trading-system.architecture.calm.json": (
        {"actor": 1, "data-asset": 1, "database": 1, "ldap": 1, "service": 7, "system": 1, "webclient": 1},
        {"composed-of": 10, "interacts": 1, "connects": 16}),
}


def associations_by_type(graph):
    counts = collections.Counter()
    for entity in graph.all_entities():
        for association in attribute(entity, "associations", []):
            counts[association["type"]] += 1
    return dict(counts)


@pytest.mark.parametrize("sample", samples(), ids=lambda path: path.name)
def test_each_sample_imports(validators, sample):
    text = sample.read_text(encoding="utf-8")
    original = json.loads(text)
    graph = Graph.import_calm_architecture(text)
    node_types, associations = SAMPLE_GRAPHS[sample.name]
    assert dict(collections.Counter(attribute(e, "node-type") for e in graph.all_entities())) == node_types
    assert associations_by_type(graph) == associations
    assert [e.name for e in graph.all_entities()] == [n["name"] for n in original["nodes"]]
    assert [e.id for e in graph.all_entities()] == [concept_id("default", n["name"]) for n in original["nodes"]]
    for entity, node in zip(graph.all_entities(), original["nodes"], strict=True):
        assert {key: attribute(entity, key) for key in node if key != "name"} == \
            {key: value for key, value in node.items() if key != "name"}
    # Written back, it is standard CALM again, with the nodes' own ids.
    again = json.loads(graph.export_calm_standard())
    assert schema_errors(validators, "1.2", again) == []
    assert [n["unique-id"] for n in again["nodes"]] == [n["unique-id"] for n in original["nodes"]]
    assert [n["node-type"] for n in again["nodes"]] == [n["node-type"] for n in original["nodes"]]
    assert [n["description"] for n in again["nodes"]] == [n["description"] for n in original["nodes"]]


def sample_text(name):
    path = CALM_FILES / "controls" / name
    if not path.is_file():
        pytest.skip(f"{path} is not there")
    return path.read_text(encoding="utf-8")


def test_what_a_connects_relationship_becomes():
    graph = Graph.import_calm_architecture(sample_text("calm_architecture_calm-3.calm.json"))
    hub, db = (graph.get_entity(graph.find_entity_by_name(name)) for name in ("CALM Hub API", "MongoDB"))
    assert hub.get_attribute("interfaces") == [{"unique-id": "calm-hub-rest-api", "type": "api"}]
    assert hub.get_attribute("details") == {"detailed-architecture": "calm-hub-detail.architecture.json"}
    assert hub.get_attribute("development-language") == "Java"
    assert hub.get_attribute("associations") == [{
        "target": db.id, "type": "connects", "unique-id": "hub-to-db",
        "description": "CALM Hub API stores and retrieves data from MongoDB", "protocol": "TCP",
        "destination-interfaces": ["mongodb-port"]}]
    [relationship] = [r for r in json.loads(graph.export_calm_standard())["relationships"]
                      if r["unique-id"] == "hub-to-db"]
    assert relationship["relationship-type"] == {"connects": {
        "source": {"node": "calm-hub"}, "destination": {"node": "mongodb", "interfaces": ["mongodb-port"]}}}
    assert relationship["protocol"] == "TCP"
    assert relationship["description"] == "CALM Hub API stores and retrieves data from MongoDB"


def test_a_relationship_of_many_nodes_gives_an_association_per_node():
    graph = Graph.import_calm_architecture(sample_text("calm_architecture_calm-2.calm.json"))
    system = graph.get_entity(graph.find_entity_by_name("CALM Hub System"))
    parts = [graph.get_entity(a["target"]).name for a in system.get_attribute("associations")
             if a["type"] == "composed-of"]
    assert parts == ["CALM Hub API", "CALM Hub UI", "MongoDB"]
    [deployed] = [(entity.name, a) for entity in graph.all_entities()
                  for a in attribute(entity, "associations", []) if a["type"] == "deployed-in"]
    assert deployed[0] == "VSCode Extension"
    assert graph.get_entity(deployed[1]["target"]).get_attribute("unique-id") == "vscode"


def test_nodes_of_equal_names_get_distinct_ids():
    nodes = [{"unique-id": uid, "node-type": "service", "name": "Same", "description": "d"} for uid in "abc"]
    graph = Graph.import_calm_architecture(json.dumps({"nodes": nodes}))
    ids = [e.id for e in graph.all_entities()]
    assert ids == [concept_id("default", "Same"), concept_id("default", "calm:b"), concept_id("default", "calm:c")]


def test_options_and_document_level_members_are_not_read():
    document = {"nodes": [{"unique-id": "a", "node-type": "system", "name": "A", "description": "d"}],
                "relationships": [{"unique-id": "o", "relationship-type": {"options": [
                    {"description": "x", "nodes": ["a"], "relationships": []}]}}],
                "flows": [], "controls": {}, "adrs": ["x"]}
    graph = Graph.import_calm_architecture(json.dumps(document))
    assert graph.entity_count() == 1 and attribute(graph.get_entity(concept_id("default", "A")), "associations") is None


NODE = {"unique-id": "a", "node-type": "actor", "name": "A", "description": "d"}


def kiv_document(**collections_):
    return json.dumps({"metadata": {"kiv:exported": True, **collections_}, "nodes": [], "relationships": []})


@pytest.mark.parametrize("text, message", [
    ("nope", "Invalid JSON: expected ident at line 1 column 2"),
    ("[]", "Import error: A CALM architecture is a JSON object"),
    ('{"nodes": {}}', "Import error: `nodes` is not an array"),
    ('{"nodes": [1]}', "Import error: Node 0 is not an object"),
    (json.dumps({"nodes": [{"name": "A"}]}), "Import error: Node 0 has no `unique-id` text"),
    (json.dumps({"nodes": [NODE, NODE]}), "Import error: Node 'a' appears twice"),
    (json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {
        "interacts": {"actor": "a", "nodes": ["b"]}}}]}),
     "Import error: Relationship 'r' names node 'b', which is not in the document"),
    (json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {"flow": {}}}]}),
     "Import error: Relationship 'r': `relationship-type` is none of connects, interacts, composed-of, "
     "deployed-in and options"),
    (json.dumps({"relationships": [{"relationship-type": {}}]}), "Import error: Relationship 0 has no `unique-id` text"),
    (json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {
        "composed-of": {"nodes": ["a"]}}}]}), "Import error: Relationship 'r' `composed-of`: `container` is missing"),
    (json.dumps({"nodes": [{**NODE, "metadata": {"kiv:primitive": "Entity"}}]}),
     "Import error: Node 'a': `unique-id` is not a UUID and there is no `kiv:id`"),
    (kiv_document(**{"kiv:policies": 3}), "Import error: metadata `kiv:policies` is not an array"),
    (kiv_document(**{"kiv:roles": [{"id": "x", "name": "R", "namespace": "default"}]}),
     "Import error: kiv:roles[0]: `id` is not a UUID: 'x' (invalid length: expected 36 characters, found 1)"),
    (kiv_document(**{"kiv:patterns": [{"id": str(uuid.UUID(int=1)), "name": "P", "namespace": "d",
                                       "regex": "("}]}),
     "Import error: kiv:patterns[0]: Invalid regex for pattern 'P': "),
    (kiv_document(**{"kiv:concept_changes": [{"id": str(uuid.UUID(int=1)), "name": "C"}]}),
     "Import error: kiv:concept_changes[0]: `from_version` is missing"),
])
def test_import_errors(text, message):
    with pytest.raises(ValueError) as raised:
        Graph.import_calm_architecture(text)
    assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize("text", [
    "[" * 100000 + "]" * 100000,
    json.dumps({"nodes": [{**NODE, "unique-id": str(n), "interfaces": [[[[[]]]]]} for n in range(2000)]}),
    json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {"connects": []}}]}),
    json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {"connects": {
        "source": {"node": 1}, "destination": {"node": "a"}}}}]}),
    json.dumps({"nodes": [NODE], "relationships": [{"unique-id": "r", "relationship-type": {"interacts": {
        "actor": "a", "nodes": "a"}}}]}),
    json.dumps({"metadata": {"kiv:metrics": [{"expression": "(" * 20000}]}}),
    '{"nodes": [{"unique-id": "\\ud800", "name": "x"}]}',
])
def test_hostile_documents_import_or_fail_cleanly(text):
    try:
        Graph.import_calm_architecture(text)
    except ValueError as error:
        assert str(error).startswith(("Invalid JSON: ", "Import error: "))


def test_the_kiv_document_format_is_still_read_by_import_calm_only():
    text = example_graph().export_calm()
    assert Graph.import_calm(text).entity_count() == 4
    # Its relationship types are none of CALM's.
    with pytest.raises(ValueError, match="^Import error: Relationship 'flow-"):
        Graph.import_calm_architecture(text)


# --- Lossless return over generated graphs ---------------------------------------------

names = st.text(alphabet="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-", min_size=1, max_size=10)
identifiers = st.from_regex(r"[a-z][a-z0-9_]{0,8}", fullmatch=True).filter(
    lambda n: n not in {"in", "of", "as", "and", "or", "not", "true", "false", "null", "per", "v"})
namespaces = st.sampled_from([None, "sales", "ops"])
json_leaves = (st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | st.text(max_size=6) |
               st.floats(allow_nan=False, allow_infinity=False))
json_values = st.recursive(json_leaves, lambda inner: st.lists(inner, max_size=3) |
                           st.dictionaries(st.text(max_size=5), inner, max_size=3), max_leaves=6)
attributes = st.dictionaries(st.text(min_size=1, max_size=6).filter(lambda k: k != "associations"), json_values,
                             max_size=4)
# Keys that have a place of their own in a node, with values of every shape.
placed = st.dictionaries(st.sampled_from(["unique-id", "node-type", "description", "interfaces", "details",
                                          "controls", "metadata", "name"]),
                         st.sampled_from([INTERFACES, CONTROLS, {"detailed-architecture": "x"}, "text", "",
                                          {"k": 1, "kiv:attributes": 2}, 3, None]), max_size=3)
quantities = st.decimals(min_value=-10**6, max_value=10**6, places=2, allow_nan=False, allow_infinity=False)
conditions = st.recursive(
    st.builds(lambda v, number: binary("GreaterThanOrEqual", member(v, "quantity"), lit(number)),
              st.sampled_from(["f", "x"]), st.integers(-5, 5) | st.floats(-1e30, 1e30)) |
    st.builds(lambda v, text: binary("Contains", member(v, "tag"), lit(text)), st.sampled_from(["f"]), st.text(max_size=4)) |
    st.sampled_from([lit(None), lit([1, "a"]), lit({"k": 2})]) |
    st.booleans().map(lit),
    lambda inner: st.builds(lambda op, l, r: binary(op, l, r), st.sampled_from(["And", "Or"]), inner, inner) |
    inner.map(lambda c: unary("Not", c)) |
    st.builds(lambda q, c: quantifier(q, "f", var("flows"), c), st.sampled_from(["ForAll", "Exists"]), inner),
    max_leaves=6)


def quoted(text):
    return json.dumps(text)


@st.composite
def model_sources(draw):
    """A model text with a declaration of each kind the language has."""
    entity_names = draw(st.lists(names, min_size=2, max_size=4, unique=True))
    resource_names = draw(st.lists(names, min_size=1, max_size=2, unique=True))
    lines = ['@namespace "model"', 'Dimension "Luminosity"', 'Unit "lm" of "Luminosity" factor 1 base "lm"']
    for position, name in enumerate(entity_names):
        if position == 0:
            lines.append(f"Entity {quoted(name)} v1.2.3 @replaces \"Old\" v1.0.0 @changes [\"split\", \"renamed\"]")
        else:
            lines.append(f"Entity {quoted(name)}")
    for name in resource_names:
        lines.append(f"Resource {quoted(name)} {draw(st.sampled_from(['kg', 'lm', 'USD']))}")
    for source, target, resource, quantity in draw(st.lists(st.tuples(
            st.sampled_from(entity_names), st.sampled_from(entity_names), st.sampled_from(resource_names),
            st.integers(0, 999)), min_size=1, max_size=3)):
        lines.append(f"Flow {quoted(resource)} @cadence \"daily\" from {quoted(source)} to {quoted(target)} "
                     f"quantity {quantity}")
    roles = draw(st.lists(names, min_size=2, max_size=3, unique=True))
    lines += [f"Role {quoted(role)}" for role in roles]
    lines.append(f"Relation \"rel\" subject: {quoted(roles[0])} predicate: \"serves\" object: {quoted(roles[1])} "
                 f"via: flow {quoted(resource_names[0])}")
    for instance in draw(st.lists(identifiers, max_size=2, unique=True)):
        lines.append(f"Instance {instance} of {quoted(entity_names[0])} {{ region: \"north\", docks: 12, "
                     f"capacity: 800 \"kg\" }}")
    lines.append(f"Pattern \"code\" matches {quoted(draw(st.sampled_from(['^A-[0-9]+$', 'x|y', '.*'])))}")
    lines.append("Policy cap per Constraint Obligation priority 1 @rationale \"room\" @tags [\"a\", \"b\"] as:\n"
                 "  forall f in flows: (f.quantity <= 1000)")
    lines.append("Policy reserve as: sum(f in flows where f.resource = \"Fuel\": f.quantity) >= 500.25")
    lines.append(f"ConceptChange {quoted(entity_names[0])} @from_version v1.0.0 @to_version v1.2.3 "
                 f"@migration_policy rename @breaking_change {draw(st.sampled_from(['true', 'false']))}")
    lines.append("Metric \"throughput\" as: sum(f in flows: f.quantity)\n  @refresh_interval 90 \"seconds\"\n"
                 "  @unit \"kg\"\n  @threshold 500.50\n  @severity \"critical\"\n  @target 750\n  @window 1 \"day\"")
    lines.append("Metric \"plain\" as: count(flows)")
    node_type = draw(st.sampled_from(["system", "service", "database"]))
    lines.append(f"Mapping \"to_calm\" for calm {{\n  Entity {quoted(entity_names[0])} -> node {{ node_type: "
                 f"\"{node_type}\", metadata: {{\"tier\": \"gold\", \"n\": 2}} }}\n"
                 f"  Flow {quoted(resource_names[0])} -> relationship {{ protocol: \"HTTPS\" }}\n}}")
    lines.append(f"Projection \"wire\" for calm {{\n  Entity {quoted(entity_names[-1])} {{ label: \"edge\" }}\n}}")
    return "\n".join(lines) + "\n"


@st.composite
def graphs(draw):
    graph = Graph.parse(draw(model_sources()))
    entities = [e.id for e in graph.all_entities()]
    for name, namespace in draw(st.lists(st.tuples(names, namespaces), max_size=4)):
        entity = Entity(name, namespace)
        if graph.get_entity(entity.id) is not None:
            continue
        for key, value in {**draw(attributes), **draw(placed)}.items():
            entity.set_attribute(key, value)
        graph.add_entity(entity)
        entities.append(entity.id)
    resources = [r.id for r in graph.all_resources()]
    for source, target, resource, quantity, extra in draw(st.lists(st.tuples(
            st.sampled_from(entities), st.sampled_from(entities), st.sampled_from(resources), quantities,
            attributes), max_size=4)):
        flow = Flow(resource, source, target, float(quantity))
        for key, value in extra.items():
            flow.set_attribute(key, value)
        graph.add_flow(flow)
    for owner, resource, extra in draw(st.lists(st.tuples(st.sampled_from(entities), st.sampled_from(resources),
                                                          attributes), max_size=2)):
        instance = ResourceInstance(resource, owner)
        for key, value in extra.items():
            instance.set_attribute(key, value)
        graph.add_instance(instance)
    for owner, owned, kind in draw(st.lists(st.tuples(
            st.sampled_from(entities), st.sampled_from(entities),
            st.sampled_from(["association", "uses", "contains", "deployed_in", "connects"])), max_size=5)):
        graph.add_association(owner, owned, kind)
    roles = []
    for name, namespace, extra in draw(st.lists(st.tuples(names, namespaces, attributes), max_size=2)):
        role = Role(name, namespace)
        if graph.find_role_by_name(name) is not None:
            continue
        for key, value in extra.items():
            role.set_attribute(key, value)
        graph.add_role(role)
        roles.append(role.id)
    flows = [f.id for f in graph.all_flows()]
    for name, via in draw(st.lists(st.tuples(names, st.none() | st.sampled_from(flows)), max_size=2, unique_by=lambda t: t[0])):
        subject = roles[0] if roles else str(uuid.uuid4())
        relation = Relation(f"r {name}", subject, "knows", str(uuid.uuid4()), None, via)
        if any(r.id == relation.id for r in graph.all_relations()):
            continue
        graph.add_relation(relation)
    seen = {("model", "cap"), ("model", "reserve")}
    for name, namespace, condition, modality in draw(st.lists(st.tuples(
            names, st.sampled_from(["default", "sales"]), conditions,
            st.sampled_from(["Obligation", "Prohibition", "Permission"])), max_size=3)):
        if (namespace, name) in seen:
            continue
        seen.add((namespace, name))
        graph.add_policy(policy(condition, name=name, namespace=namespace, modality=modality))
    return graph


def records(graph):
    """What a graph holds, as Python sees it (attributes travel in the document itself)."""
    return {
        "entities": [(e.id, e.name, e.namespace) for e in graph.all_entities()],
        "resources": [(r.id, r.name, r.unit, r.namespace) for r in graph.all_resources()],
        "flows": [(f.id, f.resource_id, f.from_id, f.to_id, f.quantity, f.namespace) for f in graph.all_flows()],
        "instances": [(i.id, i.resource_id, i.entity_id, i.namespace) for i in graph.all_instances()],
        "roles": [(r.id, r.name, r.namespace) for r in graph.all_roles()],
        "relations": [(r.id, r.name, r.namespace, r.subject_role_id, r.predicate, r.object_role_id, r.via_flow_id)
                      for r in graph.all_relations()],
        "entity_instances": [(i.id, i.name, i.entity_type, i.namespace) for i in graph.entity_instances()],
        "policies": graph.policies(),
        "metrics": graph.metrics(),
        "patterns": graph.patterns(),
        "concept_changes": graph.concept_changes(),
        "mappings": [(m.id, m.name, m.namespace, m.target_format, m.rules) for m in graph.mappings()],
        "projections": [(p.id, p.name, p.namespace, p.target_format, p.overrides) for p in graph.projections()],
        "units": [repr(u) for u in graph.units()],
        "dimensions": [repr(d) for d in graph.dimensions()],
    }


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(graphs())
def test_standard_export_import_export_is_the_same_document(validators, graph):
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("SOURCE_DATE_EPOCH", "1700000000")
        exported = graph.export_calm_standard()
        copy = Graph.import_calm_architecture(exported)
        assert copy.export_calm_standard() == exported
    assert records(copy) == records(graph)
    document = json.loads(exported)
    assert schema_errors(validators, "1.2", document) == []
    assert len(document["nodes"]) == graph.entity_count()


def nested_not(levels, leaf):
    expression = leaf
    for _ in range(levels):
        expression = unary("Not", expression)
    return expression


# 62 levels is as deep as a policy's JSON text may nest; inside the document it nests deeper.
@pytest.mark.parametrize("levels, form", [(3, "object"), (55, "object"), (62, "input_json")])
def test_policy_expressions_return_exactly_however_deep(levels, form, fixed_epoch):
    graph = Graph()
    graph.add_policy(policy(nested_not(levels, binary("Equal", var("x"), lit(1))), name="deep"))
    exported = graph.export_calm_standard()
    [record] = json.loads(exported)["metadata"]["kiv:policies"]
    if form == "input_json":
        assert list(record["expression"]) == ["input_json"]
    else:
        assert "Unary" in record["expression"]
    copy = Graph.import_calm_architecture(exported)
    assert copy.policies() == graph.policies()
    assert copy.export_calm_standard() == exported


@pytest.mark.parametrize("terms", [2, 300])
def test_expressions_from_source_return_however_long(terms, fixed_epoch):
    chain = " and ".join(f"count(flows) > {number}" for number in range(terms))
    graph = Graph.parse(f"Policy long as: {chain}\nMetric \"long\" as: {chain}\n")
    exported = graph.export_calm_standard()
    metadata = json.loads(exported)["metadata"]
    assert isinstance(metadata["kiv:policies"][0]["expression"], str if terms > 60 else dict)
    copy = Graph.import_calm_architecture(exported)
    assert (copy.policies(), copy.metrics()) == (graph.policies(), graph.metrics())
    assert copy.export_calm_standard() == exported
