"""The Graphviz DOT writer. Every identifier is generated and every text is written as a
double-quoted string with backslashes and quotes escaped, so no name can end a string,
start an attribute or a statement, or reach Graphviz's own escapes (\\N, \\G, \\l...)."""

from __future__ import annotations

import math

from kiv.diagram.model import Diagram, Edge, Node
from kiv.diagram.text import TOOLTIP_LIMIT, shorten

FONT = "DejaVu Sans"

NODE_STYLES = {
    "entity": 'shape=box, style="rounded,filled", fillcolor="#e8f0fb", color="#3d6aa8"',
    "external": 'shape=box, style="rounded,dashed", color="#8a8f98", fontcolor="#4b5058"',
    "role": 'shape=ellipse, style=filled, fillcolor="#fbf1dc", color="#b0832a"',
    "instance": 'shape=note, style=filled, fillcolor="#e6f4e8", color="#3f8a4c"',
    "resource_instance": 'shape=cylinder, style=filled, fillcolor="#fbe7dc", color="#b5673a"',
    "namespace": 'shape=folder, style=filled, fillcolor="#e8f0fb", color="#3d6aa8"',
}
EDGE_STYLES = {
    "flow": 'color="#4b5058"',
    "relation": 'color="#b0832a", fontcolor="#7a5a1c", style=bold',
    "instance_of": 'color="#3f8a4c", fontcolor="#2f6a3a", style=dashed, arrowhead=onormal',
    "holds": 'color="#b5673a", fontcolor="#8a4b27", style=dotted, dir=both, arrowtail=odiamond, arrowhead=none',
    "namespace_flow": 'color="#4b5058"',
}
CLUSTER_STYLE = 'style="rounded,filled", fillcolor="#f6f7f9", color="#c9ced6", fontcolor="#2b3038"'
EXTERNAL_CLUSTER_STYLE = 'style="rounded,dashed", color="#b4b9c2", fontcolor="#6b7078"'

# Above this many edges, edges carry their labels only as tooltips (shown on hover in SVG):
# Graphviz lays a label out as a node of its own, which multiplies the layout time, and
# labels placed beside the edges instead (xlabel) end up over nodes and other labels.
LABELLED_EDGES = 150
# Above this many nodes and edges, `dot` is asked for a quicker layout: fewer rounds of
# crossing reduction and of coordinate optimisation. Placing the x coordinates is what
# grows fastest (250 entities with 300 flows in 6 namespaces: 9 s, and 0.3 s with these).
QUICK_LAYOUT_ABOVE = 300
QUICK_LAYOUT = ("mclimit=0.3", "nslimit=1", "nslimit1=1", "searchsize=10")


def quote(text: str) -> str:
    """`text` as a DOT double-quoted string that displays exactly this text. Graphviz reads
    HTML entities in every text ("&amp;" shows as "&"), so an ampersand is written as one."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("&", "&amp;") + '"'


def quote_tooltip(text: str) -> str:
    """`text` as a DOT string for a tooltip. Graphviz replaces \\N, \\G and the like in a
    tooltip even when the backslash is escaped, so each backslash is followed by an
    invisible zero-width space that keeps it from meeting the letter."""
    return quote(text).replace("\\\\", "\\\\\u200b")


def _label(lines: tuple[str, ...]) -> str:
    # Lines are joined with DOT's own line break, written after the quoting so that it stays one.
    return '"' + "\\n".join(quote(shorten(line))[1:-1] for line in lines) + '"'


def _attributes(item: Node | Edge) -> list[str]:
    attributes = []
    if item.link:
        attributes.append(f"URL={quote(item.link.replace(chr(92), '%5C'))}")
        attributes.append('target="_top"')
    tooltip = item.tooltip or (item.label if isinstance(item, Edge) else None)
    if tooltip:
        attributes.append(f"tooltip={quote_tooltip(shorten(tooltip, TOOLTIP_LIMIT))}")
    return attributes


def _node(node: Node, indent: str) -> str:
    attributes = [f"label={_label(node.lines)}", f'class="{node.kind}"', *_attributes(node)]
    return f"{indent}{node.id} [{', '.join(attributes)}, {NODE_STYLES[node.kind]}];"


def _edge(edge: Edge, labelled: bool) -> str:
    attributes = []
    if edge.label and labelled:
        attributes.append(f"label={quote(shorten(edge.label))}")
    attributes += [f'class="{edge.kind}"', *_attributes(edge)]
    if edge.count > 1:  # more flows, a thicker line
        attributes.append(f"penwidth={1.0 + min(4.0, math.log10(edge.count)):.1f}")
    return f"  {edge.source} -> {edge.target} [{', '.join(attributes)}, {EDGE_STYLES[edge.kind]}];"


def to_dot(diagram: Diagram, background: str = "white") -> str:
    """The diagram as a DOT digraph: namespaces as clusters, in the order they were added.
    `background` is a Graphviz colour; "transparent" suits a drawing placed in a page that
    sets its own colours."""
    labelled = len(diagram.edges) <= LABELLED_EDGES
    out = [f"digraph {quote(shorten(diagram.title or 'model', 200))} {{"]
    graph = [f"rankdir={diagram.direction}", "newrank=true", "compound=true", f'fontname="{FONT}"', "fontsize=15",
             f"bgcolor={quote(background)}", "pad=0.2", "nodesep=0.35", "ranksep=0.55", 'charset="UTF-8"']
    if diagram.size > QUICK_LAYOUT_ABOVE:
        graph += QUICK_LAYOUT
    if diagram.title:
        graph += [f"label={quote(shorten(diagram.title, 200))}", "labelloc=t", "labeljust=l"]
    out.append(f"  graph [{', '.join(graph)}];")
    out.append(f'  node [fontname="{FONT}", fontsize=11, margin="0.15,0.06", height=0.4];')
    out.append(f'  edge [fontname="{FONT}", fontsize=9, arrowsize=0.7];')
    members: dict[str | None, list[Node]] = {}
    for node in diagram.nodes:
        members.setdefault(node.group, []).append(node)
    for group in diagram.groups:
        out.append(f"  subgraph cluster_{group.id} {{")
        style = EXTERNAL_CLUSTER_STYLE if group.external else CLUSTER_STYLE
        out.append(f"    graph [label={quote(shorten(group.label))}, fontsize=12, {style}, "
                   f'class="{"external" if group.external else "namespace"}"];')
        out += [_node(node, "    ") for node in members.get(group.id, [])]
        out.append("  }")
    out += [_node(node, "  ") for node in members.get(None, [])]
    out += [_edge(edge, labelled) for edge in diagram.edges]
    out.append("}")
    return "\n".join(out) + "\n"
