"""Diagrams of a model: what is drawn (namespaces, focus, merged flows, roles, instances),
DOT that Graphviz accepts for models of several sizes and for hostile names, Mermaid text
checked by a parser of its structure, and the same text on every run."""

import random
from collections import Counter
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

from kiv.diagram import DiagramError, DiagramOptions, model_diagram, namespace_overview, to_dot, to_mermaid
from kiv.diagram.build import quantity_text
from kiv_dsl import Entity, Flow, Resource, ResourceInstance, Workspace

SHOP = '''@namespace "shop"
Entity "Depot"
Entity "Store"
Entity "Carrier"
Entity "Customs" in border
Resource "Pallets" pallet
Resource "Fuel" L
Flow "Pallets" from "Depot" to "Store" quantity 40
Flow "Pallets" from "Depot" to "Store" quantity 2.5
Flow "Fuel" from "Carrier" to "Depot" quantity 1200.50
Flow "Pallets" from "Depot" to "Customs"
Role "Shipper"
Role "Receiver"
Relation "ships_to" subject: "Shipper" predicate: "ships to" object: "Receiver" via: flow "Pallets"
Instance depot_north of "Depot" { docks: 12 }
Unit "pallet" of "Count" factor 1 base "pallet"
'''

# Names that would break or inject into a diagram written without escaping.
HOSTILE_ENTITIES = [
    'A "quoted" <script>alert(1)</script> & {braces} | pipe',
    "line\nbreak \\N \\l \\G",
    "end", "subgraph", "click", "style", "classDef", "%%{init: {}}%%", "x[y](z)", "semi; colon: #35; &amp;",
    "-->|edge| n1", "] -> evil [label=",
]
HOSTILE_NAMESPACE = 'ns "quoted" end; click'


def kiv_string(text):
    """`text` as the inside of a KIV string literal."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


HOSTILE_SOURCE = "\n".join([
    f'@namespace "{kiv_string(HOSTILE_NAMESPACE)}"', 'Resource "R|}{ <&>" kg',
    *(f'Entity "{kiv_string(name)}"' for name in HOSTILE_ENTITIES),
    *(f'Flow "R|}}{{ <&>" from "{kiv_string(a)}" to "{kiv_string(b)}" quantity {i + 1}'
      for i, (a, b) in enumerate(zip(HOSTILE_ENTITIES, HOSTILE_ENTITIES[1:]))),
    'Role "r \\"1\\" end"', 'Role "subgraph"',
    'Relation "rel" subject: "r \\"1\\" end" predicate: "p|q\\" }" object: "subgraph"',
    'Instance click of "end" { a: 1 }',
]) + "\n"

ALL_KINDS = DiagramOptions(roles=True, instances=True, resource_instances=True)


def graph_of(source, name="model.kiv"):
    workspace = Workspace.from_sources({name: source})
    assert workspace.ok, workspace.diagnostics
    return workspace.graph


def generated_source(entities, namespaces, seed=1):
    """A model whose entities stand in `namespaces` runs of neighbours; flows link each
    entity to the next one (crossing into the next namespace at the end of a run) and
    every fifth one to a random other."""
    rng = random.Random(seed)
    lines = ['Resource "Goods" kg', 'Resource "Cash" USD']
    lines += [f'Entity "Site_{i}" in area_{i * namespaces // entities}' for i in range(entities)]
    for i in range(entities - 1):
        lines.append(f'Flow "Goods" from "Site_{i}" to "Site_{i + 1}" quantity {rng.randrange(1, 900)}.{i % 10}')
        if i % 5 == 0:
            lines.append(f'Flow "Cash" from "Site_{i}" to "Site_{rng.randrange(entities)}" quantity {i}')
    return "\n".join(lines) + "\n"


def dot_program():
    path = shutil.which("dot")
    if path is None:
        pytest.skip("Graphviz (dot) is not installed")
    return path


def rendered_svg(dot_text):
    """The SVG Graphviz draws from `dot_text`, parsed (so it is well-formed XML)."""
    result = subprocess.run([dot_program(), "-Tsvg"], input=dot_text.encode(), capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr.decode()
    assert b"Warning" not in result.stderr and b"Error" not in result.stderr, result.stderr.decode()
    return ElementTree.fromstring(result.stdout)


SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"


def svg_groups(svg, kind):
    return [g for g in svg.iter(f"{SVG}g") if kind in (g.get("class") or "").split()]


def svg_texts(svg):
    return [element.text or "" for element in svg.iter(f"{SVG}text")]


# ---- What is drawn --------------------------------------------------------------------------

def labels(diagram, kind=None):
    return [node.lines[0] for node in diagram.nodes if kind is None or node.kind == kind]


def edge_labels(diagram, kind="flow"):
    names = {node.id: node.lines[0] for node in diagram.nodes}
    return [(names[e.source], names[e.target], e.label) for e in diagram.edges if e.kind == kind]


def test_entities_are_grouped_by_namespace_and_flows_labelled():
    diagram = model_diagram(graph_of(SHOP))
    assert [(g.label, g.external) for g in diagram.groups] == [("shop", False), ("border", False)]
    assert {n.lines[0]: diagram.group_of(n.group).label for n in diagram.nodes} == {
        "Depot": "shop", "Store": "shop", "Carrier": "shop", "Customs": "border"}
    assert edge_labels(diagram) == [("Depot", "Store", "Pallets: 40 pallet"), ("Depot", "Store", "Pallets: 2.5 pallet"),
                                    ("Carrier", "Depot", "Fuel: 1200.5 L"), ("Depot", "Customs", "Pallets: 0 pallet")]


def test_parallel_flows_merge_with_their_summed_quantity():
    diagram = model_diagram(graph_of(SHOP), DiagramOptions(merge_flows=True))
    assert edge_labels(diagram) == [("Depot", "Store", "Pallets: 42.5 pallet (sum of 2 flows)"),
                                    ("Carrier", "Depot", "Fuel: 1200.5 L"), ("Depot", "Customs", "Pallets: 0 pallet")]
    assert [e.count for e in diagram.edges] == [2, 1, 1]


def test_decimal_sums_are_exact():
    source = 'Entity "A"\nEntity "B"\nResource "R" kg\n' + 'Flow "R" from "A" to "B" quantity 0.1\n' * 3
    diagram = model_diagram(graph_of(source), DiagramOptions(merge_flows=True))
    assert edge_labels(diagram) == [("A", "B", "R: 0.3 kg (sum of 3 flows)")]


@pytest.mark.parametrize("value, text", [(40.0, "40"), (1200.5, "1200.5"), (0.0, "0"), (1e20, "100000000000000000000"),
                                         (1.25e-7, "0.000000125"), (-3.0, "-3")])
def test_quantities_are_written_without_exponent_or_trailing_zeros(value, text):
    assert quantity_text(value) == text


def test_namespace_filter_draws_the_far_ends_of_flows_that_leave_it():
    diagram = model_diagram(graph_of(SHOP), DiagramOptions(namespaces=("border",)))
    assert [(g.label, g.external) for g in diagram.groups] == [("border", False), ("shop", True)]
    assert [(n.lines[0], n.kind) for n in diagram.nodes] == [("Customs", "entity"), ("Depot", "external")]
    assert edge_labels(diagram) == [("Depot", "Customs", "Pallets: 0 pallet")]
    alone = model_diagram(graph_of(SHOP), DiagramOptions(namespaces=("border",), far_ends="none"))
    assert labels(alone) == ["Customs"] and alone.edges == []


def test_far_ends_can_be_drawn_as_one_node_per_namespace():
    source = SHOP + ('Entity "Dock" in west\nEntity "Yard" in west\nFlow "Fuel" from "Dock" to "Depot" quantity 1\n'
                     'Flow "Fuel" from "Yard" to "Depot" quantity 2\nFlow "Pallets" from "Store" to "Dock" quantity 3\n')
    diagram = model_diagram(graph_of(source), DiagramOptions(namespaces=("shop",), far_ends="namespaces"))
    assert [(n.lines, n.kind, n.group) for n in diagram.nodes if n.kind == "external"] == [
        (("border", "1 entity"), "external", None), (("west", "2 entities"), "external", None)]
    assert edge_labels(diagram)[-3:] == [("Depot", "border", "Pallets: 0 pallet"),
                                         ("west", "Depot", "Fuel: 3 L (sum of 2 flows)"),
                                         ("Store", "west", "Pallets: 3 pallet")]


@pytest.mark.parametrize("focus, depth, drawn", [
    ("Carrier", 0, ["Carrier"]),
    ("Carrier", 1, ["Depot", "Carrier"]),
    ("shop.Carrier", 2, ["Depot", "Store", "Carrier", "Customs"]),
    ("Customs", 1, ["Depot", "Customs"]),
])
def test_focus_draws_an_entity_and_its_neighbours(focus, depth, drawn):
    diagram = model_diagram(graph_of(SHOP), DiagramOptions(focus=focus, depth=depth))
    assert labels(diagram) == drawn
    assert all(source in drawn and target in drawn for source, target, _ in edge_labels(diagram))


@pytest.mark.parametrize("options, message", [
    (DiagramOptions(focus="Nowhere"), "no entity named 'Nowhere' in the model"),
    (DiagramOptions(focus="Stor"), "no entity named 'Stor' in the model (did you mean 'Store'?)"),
    (DiagramOptions(focus="Depot"), "'Depot' names 2 entities (shop.Depot, west.Depot); give the namespace, "
                                    "as in 'shop.Depot'"),
    (DiagramOptions(namespaces=("east",)), "no namespace 'east' in the model (namespaces: shop, border, west)"),
    (DiagramOptions(focus="Store", depth=-1), "the depth around the focus must be 0 or more"),
])
def test_options_the_model_cannot_satisfy_are_refused(options, message):
    graph = graph_of(SHOP + 'Entity "Depot" in west\n')
    with pytest.raises(DiagramError) as error:
        model_diagram(graph, options)
    assert str(error.value) == message


def test_roles_relations_and_instances_are_drawn_on_request():
    graph = graph_of(SHOP)
    plain = model_diagram(graph)
    assert {n.kind for n in plain.nodes} == {"entity"}
    diagram = model_diagram(graph, ALL_KINDS)
    assert labels(diagram, "role") == ["Shipper", "Receiver"]
    assert edge_labels(diagram, "relation") == [("Shipper", "Receiver", "ships to (via Pallets)")]
    assert edge_labels(diagram, "instance_of") == [("depot_north", "Depot", "instance of")]


def test_resource_instances_are_tied_to_the_entity_holding_them():
    graph = graph_of(SHOP)
    depot = graph.find_entity_by_name("Depot")
    graph.add_instance(ResourceInstance(graph.find_resource_by_name("Fuel"), depot, "shop"))
    diagram = model_diagram(graph, DiagramOptions(resource_instances=True))
    assert edge_labels(diagram, "holds") == [("Depot", "Fuel", "holds")]
    assert [n.kind for n in diagram.nodes if n.lines[0] == "Fuel"] == ["resource_instance"]


def test_namespace_overview_counts_entities_and_flows_between_namespaces():
    graph = graph_of(generated_source(30, 3))
    namespace = {e.id: e.namespace for e in graph.all_entities()}
    flows = Counter((namespace[f.from_id], namespace[f.to_id]) for f in graph.all_flows())
    diagram = namespace_overview(graph)
    assert [n.lines for n in diagram.nodes] == [
        (area, f"10 entities, {flows[area, area]} flows inside") for area in ("area_0", "area_1", "area_2")]
    names = {n.id: n.lines[0] for n in diagram.nodes}
    assert {(names[e.source], names[e.target]): (e.count, e.label) for e in diagram.edges} == {
        pair: (count, f"{count} flow{'s' if count > 1 else ''}") for pair, count in flows.items() if pair[0] != pair[1]}


def test_the_same_model_gives_the_same_text_on_every_run():
    # Flow ids are random, so two loads differ in every id the graph generates.
    first, second = graph_of(SHOP), graph_of(SHOP)
    for options in (DiagramOptions(), ALL_KINDS, DiagramOptions(merge_flows=True, namespaces=("border",))):
        assert to_dot(model_diagram(first, options)) == to_dot(model_diagram(second, options))
        assert to_mermaid(model_diagram(first, options)) == to_mermaid(model_diagram(second, options))


# ---- DOT through Graphviz ------------------------------------------------------------------

@pytest.mark.parametrize("entities, namespaces", [(8, 1), (60, 3), (250, 6)])
def test_dot_of_generated_models_is_drawn_by_graphviz(entities, namespaces):
    graph = graph_of(generated_source(entities, namespaces))
    diagram = model_diagram(graph, DiagramOptions(roles=True, instances=True))
    svg = rendered_svg(to_dot(diagram))
    assert len(svg_groups(svg, "node")) == entities == len(diagram.nodes)
    assert len(svg_groups(svg, "edge")) == graph.flow_count() == len(diagram.edges)
    assert len(svg_groups(svg, "cluster")) == namespaces
    assert {f"Site_{i}" for i in range(entities)} <= set(svg_texts(svg))
    # Up to 150 edges carry their labels; more keep them in their tooltips only.
    labelled = len(diagram.edges) <= 150
    drawn = []
    for edge in svg_groups(svg, "edge"):
        flow = edge.find(f".//{SVG}a").get(f"{XLINK}title").split(": ", 1)[1]  # "From → To: label"
        assert [t.text for t in edge.iter(f"{SVG}text")] == ([flow] if labelled else [])
        drawn.append(flow)
    assert sorted(drawn) == sorted(e.label for e in diagram.edges)


def hostile_graph():
    """The hostile names through the language, and through the API the names the language
    cannot write (a line break in a namespace, quotes and markup in a unit)."""
    graph = graph_of(HOSTILE_SOURCE)
    left, right = Entity('<b>"x"</b>', 'api\n"ns" end'), Entity("subgraph", "style")
    unit = Resource("R2", 'u"<&>|{}', 'api\n"ns" end')
    for item in (left, right):
        graph.add_entity(item)
    graph.add_resource(unit)
    graph.add_flow(Flow(unit.id, left.id, right.id, 7.0))
    return graph


def shown(text):
    return text.replace("\n", " ")


def test_dot_with_hostile_names_draws_every_name_as_text():
    graph = hostile_graph()
    diagram = model_diagram(graph, ALL_KINDS)
    svg = rendered_svg(to_dot(diagram))
    assert len(svg_groups(svg, "node")) == len(diagram.nodes) == len(HOSTILE_ENTITIES) + 2 + 2 + 1
    assert len(svg_groups(svg, "edge")) == len(diagram.edges)
    assert len(svg_groups(svg, "cluster")) == 3
    texts = svg_texts(svg)
    for name in [*HOSTILE_ENTITIES, '<b>"x"</b>', 'r "1" end', HOSTILE_NAMESPACE, 'api "ns" end', "click"]:
        assert shown(name) in texts
    assert 'R2: 7 u"<&>|{}' in texts and 'p|q" }' in texts
    # A zero-width space after each backslash keeps Graphviz from reading \N in a tooltip.
    tooltips = {a.get(f"{XLINK}title").replace("\u200b", "") for a in svg.iter(f"{SVG}a")}
    assert {f"Entity {shown(HOSTILE_NAMESPACE)}.{shown(name)}" for name in HOSTILE_ENTITIES} <= tooltips
    assert not list(svg.iter(f"{SVG}script")) and not list(svg.iter("script"))


def test_long_names_are_shortened_in_labels_and_kept_in_tooltips():
    name = "N" * 300
    diagram = model_diagram(graph_of(f'Entity "{name}"\n'))
    svg = rendered_svg(to_dot(diagram))
    assert svg_texts(svg)[-1] == "N" * 79 + "…"
    titles = [a.get(f"{XLINK}title") for a in svg.iter(f"{SVG}a")]
    assert f"Entity default.{name}" in titles


# ---- Mermaid: a parser of the structure ----------------------------------------------------

CODE = re.compile(r"#(\d+);")
SHAPE = re.compile(r'^(n\d+)(\["|\(\["|\[\["|\[\(")(.*)("\]|"\]\)|"\]\]|"\)\])$')
EDGE = re.compile(r'^(n\d+) (-->|==>|-\.->|--o)(?:\|"([^"|]*)"\|)? (n\d+)$')
SUBGRAPH = re.compile(r'^subgraph (g\d+)\["([^"]*)"\]$')
SAFE_TEXT = re.compile(r'^[^"|<>{}\[\]`;%&]*$')  # nothing that ends or delimits anything
CLOSING = {'["': '"]', '(["': '"])', '[["': '"]]', '[("': '")]'}


def decode(text):
    assert SAFE_TEXT.match(CODE.sub("", text)), text
    return CODE.sub(lambda match: chr(int(match.group(1))), text)


def parse_mermaid(text):
    """The nodes (id -> (subgraph label, text lines)), subgraphs and edges of a flowchart,
    checking its structure: a header, balanced subgraphs, one statement per line, every
    label a quoted string of safe characters, every edge between declared nodes."""
    lines = text.splitlines()
    assert re.match(r"^flowchart (LR|TB)$", lines[0])
    nodes, edges, groups, stack = {}, [], {}, []
    for line in lines[1:]:
        statement = line.strip()
        if match := SUBGRAPH.match(statement):
            assert match.group(1) not in groups
            groups[match.group(1)] = decode(match.group(2))
            stack.append(match.group(1))
        elif statement == "end":
            assert stack, "end without subgraph"
            stack.pop()
        elif match := SHAPE.match(statement):
            node, opening, label, closing = match.groups()
            assert CLOSING[opening] == closing and node not in nodes
            nodes[node] = (groups[stack[-1]] if stack else None, [decode(part) for part in label.split("<br/>")])
        elif match := EDGE.match(statement):
            source, arrow, label, target = match.groups()
            assert source in nodes and target in nodes
            edges.append((source, arrow, decode(label) if label is not None else None, target))
        else:
            assert re.match(r'^(classDef \w+ [\w:#,. -]+|class [n\d,]+ \w+|style g\d+ [\w:#,. -]+|'
                            r'click n\d+ href "[^"\s]*")$', statement), statement
    assert not stack, "subgraph without end"
    return nodes, groups, edges


def test_mermaid_with_hostile_names_parses_back_to_the_same_names():
    graph = hostile_graph()
    diagram = model_diagram(graph, ALL_KINDS)
    nodes, groups, edges = parse_mermaid(to_mermaid(diagram))
    assert sorted(groups.values()) == sorted([HOSTILE_NAMESPACE, 'api "ns" end', "style"])
    assert nodes == {n.id: (shown(diagram.group_of(n.group).label), [shown(n.lines[0])]) for n in diagram.nodes}
    assert {lines[0] for _, lines in nodes.values()} >= {shown(name) for name in HOSTILE_ENTITIES}
    assert [label for _, _, label, _ in edges] == [e.label for e in diagram.edges]
    assert [arrow for _, arrow, _, _ in edges] == [{"flow": "-->", "instance_of": "-.->", "relation": "==>"}[e.kind]
                                                  for e in diagram.edges]


@pytest.mark.parametrize("entities, namespaces", [(8, 1), (250, 6)])
def test_mermaid_of_generated_models_has_every_node_and_edge(entities, namespaces):
    graph = graph_of(generated_source(entities, namespaces))
    nodes, groups, edges = parse_mermaid(to_mermaid(model_diagram(graph, DiagramOptions(merge_flows=True))))
    assert sorted(lines[0] for _, lines in nodes.values()) == sorted(f"Site_{i}" for i in range(entities))
    assert list(groups.values()) == [f"area_{i}" for i in range(namespaces)]
    assert len(edges) == len({(f.from_id, f.to_id, f.resource_id) for f in graph.all_flows()})


def test_links_are_written_for_both_targets():
    links = {"entity": lambda entity: f"entities.html#{entity.name}"}
    diagram = model_diagram(graph_of(SHOP), links=lambda kind, item: links.get(kind, lambda _: None)(item))
    assert 'click n1 href "entities.html#Depot"' in to_mermaid(diagram)
    svg = rendered_svg(to_dot(diagram))
    hrefs = [a.get(f"{XLINK}href") for a in svg.iter(f"{SVG}a")]
    assert "entities.html#Customs" in hrefs
