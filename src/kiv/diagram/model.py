"""The neutral description of a diagram that every writer reads: groups (namespaces), nodes
and edges in the order they were added. Texts here are the model's own names, unescaped;
each writer escapes them for its language. Ids are generated ("n1", "g1"), so no name from
the model ever becomes an identifier of the target language."""

from __future__ import annotations

from dataclasses import dataclass, field

# Kinds of node: an entity of the drawn part of the model, an entity outside it reached by
# a flow, a role, an entity instance, a resource instance, a namespace (in an overview).
NODE_KINDS = ("entity", "external", "role", "instance", "resource_instance", "namespace")
# Kinds of edge: a flow (or merged flows), a relation between roles, an instance's type, a
# resource an entity holds, the flows between two namespaces (in an overview).
EDGE_KINDS = ("flow", "relation", "instance_of", "holds", "namespace_flow")


@dataclass(frozen=True)
class Group:
    id: str
    label: str
    external: bool = False  # a namespace outside the filter, holding the far ends of flows


@dataclass(frozen=True)
class Node:
    id: str
    lines: tuple[str, ...]  # the first line is the name, the others are smaller details
    kind: str
    group: str | None = None
    link: str | None = None  # where a click on the node goes (the site's declaration pages)
    tooltip: str | None = None


@dataclass(frozen=True)
class Edge:
    source: str
    target: str
    label: str
    kind: str
    link: str | None = None
    tooltip: str | None = None
    count: int = 1  # how many flows the edge stands for (merged flows, flows between namespaces)


@dataclass
class Diagram:
    title: str
    groups: list[Group] = field(default_factory=list)
    nodes: list[Node] = field(default_factory=list)
    edges: list[Edge] = field(default_factory=list)
    # Direction of the layout: "LR" (left to right) or "TB" (top to bottom).
    direction: str = "LR"

    @property
    def size(self) -> int:
        """What the layout has to place: nodes and edges together."""
        return len(self.nodes) + len(self.edges)

    def group_of(self, group_id: str) -> Group:
        for group in self.groups:
            if group.id == group_id:
                return group
        raise KeyError(group_id)
