"""The Mermaid flowchart writer. Identifiers are generated ("n1", "g1"), so keywords such as
`end`, `subgraph`, `click` or `style` in a name are only ever text; every text is a quoted
string in which each character Mermaid gives a meaning to is written as an entity code
(`#34;` for a quote), so no name can close a label, a shape or a line."""

from __future__ import annotations

import urllib.parse

from kiv.diagram.model import Diagram, Edge, Node
from kiv.diagram.text import shorten

# Characters that end a quoted string or an edge label, delimit shapes, start comments,
# entity codes, markup or markdown, or end a statement: each is written as its decimal
# entity code. Parentheses and colons are safe inside quotes and are kept for readability.
SPECIAL = frozenset('"#&<>|{}[]`;%')

SHAPES = {
    "entity": ('["', '"]'),
    "external": ('["', '"]'),
    "role": ('(["', '"])'),
    "instance": ('[["', '"]]'),
    "resource_instance": ('[("', '")]'),
    "namespace": ('["', '"]'),
}
ARROWS = {
    "flow": "-->",
    "namespace_flow": "-->",
    "relation": "==>",
    "instance_of": "-.->",
    "holds": "--o",
}
CLASSES = {
    "entity": "fill:#e8f0fb,stroke:#3d6aa8,color:#1d2430",
    "external": "fill:#ffffff,stroke:#8a8f98,stroke-dasharray:4 3,color:#4b5058",
    "role": "fill:#fbf1dc,stroke:#b0832a,color:#1d2430",
    "instance": "fill:#e6f4e8,stroke:#3f8a4c,color:#1d2430",
    "resource_instance": "fill:#fbe7dc,stroke:#b5673a,color:#1d2430",
    "namespace": "fill:#e8f0fb,stroke:#3d6aa8,color:#1d2430",
}


def text(value: str) -> str:
    """`value` as the inside of a Mermaid quoted string, showing exactly `value`."""
    return "".join(f"#{ord(ch)};" if ch in SPECIAL else ch for ch in shorten(value))


def _node(node: Node, indent: str) -> str:
    opening, closing = SHAPES[node.kind]
    return f"{indent}{node.id}{opening}{'<br/>'.join(text(line) for line in node.lines)}{closing}"


def _edge(edge: Edge) -> str:
    arrow = ARROWS[edge.kind]
    label = f'|"{text(edge.label)}"|' if edge.label else ""
    return f"  {edge.source} {arrow}{label} {edge.target}"


def _link(url: str) -> str:
    return urllib.parse.quote(url, safe="/:#?=&.-_~%+,")


def to_mermaid(diagram: Diagram) -> str:
    """The diagram as a Mermaid flowchart: namespaces as subgraphs, in the order they were added."""
    out = [f"flowchart {diagram.direction}"]
    members: dict[str | None, list[Node]] = {}
    for node in diagram.nodes:
        members.setdefault(node.group, []).append(node)
    for group in diagram.groups:
        out.append(f'  subgraph {group.id}["{text(group.label)}"]')
        out += [_node(node, "    ") for node in members.get(group.id, [])]
        out.append("  end")
    out += [_node(node, "  ") for node in members.get(None, [])]
    out += [_edge(edge) for edge in diagram.edges]
    kinds: dict[str, list[str]] = {}
    for node in diagram.nodes:
        kinds.setdefault(node.kind, []).append(node.id)
    for kind, ids in kinds.items():
        out.append(f"  classDef {kind} {CLASSES[kind]}")
        out.append(f"  class {','.join(ids)} {kind}")
    for group in diagram.groups:
        if group.external:
            out.append(f"  style {group.id} fill:#ffffff,stroke:#b4b9c2,stroke-dasharray:4 3")
    out += [f'  click {node.id} href "{_link(node.link)}"' for node in diagram.nodes if node.link]
    return "\n".join(out) + "\n"
