"""From a graph to a diagram description: entities grouped by namespace, flows as labelled
edges, and on request roles with their relations, entity instances and resource instances.
The drawn part can be narrowed to namespaces and to the neighbourhood of one entity.
Everything is taken in the graph's insertion order, so the same model gives the same
diagram on every run."""

from __future__ import annotations

import difflib
from collections.abc import Callable, Iterable
from dataclasses import dataclass
from decimal import Decimal, InvalidOperation
from typing import Any

from kiv.diagram.model import Diagram, Edge, Group, Node

DEFAULT_NAMESPACE = "default"

# Where a click on a drawn declaration goes: called with the kind of the declaration
# ("entity", "role", "instance", "resource_instance", "flow", "namespace") and the graph's
# object for it (a namespace is its name); None draws no link.
Linker = Callable[[str, Any], "str | None"]


class DiagramError(ValueError):
    """The options ask for something the model does not have (an unknown namespace, an
    entity to focus on that does not exist or is ambiguous)."""


@dataclass(frozen=True)
class DiagramOptions:
    namespaces: tuple[str, ...] = ()  # draw only these namespaces (all when empty)
    focus: str | None = None  # draw only this entity ("Name" or "namespace.Name") and its neighbours
    depth: int = 1  # how many flows away from the focus a neighbour may be
    merge_flows: bool = False  # one edge for the flows of one resource between the same two entities
    roles: bool = False  # roles and the relations between them
    instances: bool = False  # entity instances, each tied to its entity
    resource_instances: bool = False  # resource instances, each tied to the entity holding it
    # With a namespace filter, how flows that leave it are drawn: to their far ends as
    # entities ("entities"), to one node per namespace they reach ("namespaces"), or not.
    far_ends: str = "entities"


def namespace_of(item: Any) -> str:
    return item.namespace or DEFAULT_NAMESPACE


def qualified_name(item: Any) -> str:
    return f"{namespace_of(item)}.{item.name}"


def quantity_text(value: Decimal | float) -> str:
    """A quantity as people write it: no exponent, no trailing zeros ("40", "1200.5")."""
    try:
        number = value if isinstance(value, Decimal) else Decimal(repr(value))
    except InvalidOperation:
        return str(value)
    if not number.is_finite():
        return str(value)
    if number == number.to_integral_value():
        return f"{number.quantize(Decimal(1)):f}"
    return f"{number.normalize():f}"


def _decimal(value: float) -> Decimal:
    try:
        return Decimal(repr(value))
    except InvalidOperation:
        return Decimal(0)


class _Ids:
    """Generated identifiers, the same for the same order of additions."""

    def __init__(self) -> None:
        self.nodes: dict[tuple[str, str], str] = {}
        self.groups: dict[tuple[str, bool], str] = {}

    def node(self, kind: str, key: str) -> str:
        return self.nodes.setdefault((kind, key), f"n{len(self.nodes) + 1}")

    def group(self, namespace: str, external: bool) -> str:
        return self.groups.setdefault((namespace, external), f"g{len(self.groups) + 1}")


def find_entity(entities: list[Any], text: str) -> Any:
    """The entity `text` names: "namespace.Name" or a plain name that only one namespace has."""
    matches = [e for e in entities if qualified_name(e) == text] or [e for e in entities if e.name == text]
    if len(matches) == 1:
        return matches[0]
    if matches:
        names = ", ".join(qualified_name(e) for e in matches[:5])
        raise DiagramError(f"'{text}' names {len(matches)} entities ({names}); give the namespace, as in "
                           f"'{qualified_name(matches[0])}'")
    close = difflib.get_close_matches(text, sorted({e.name for e in entities}), n=3)
    hint = f" (did you mean {', '.join(repr(name) for name in close)}?)" if close else ""
    raise DiagramError(f"no entity named '{text}' in the model{hint}")


def check_namespaces(wanted: Iterable[str], present: Iterable[str]) -> None:
    known = list(dict.fromkeys(present))
    missing = [namespace for namespace in wanted if namespace not in known]
    if missing:
        listed = ", ".join(known[:20]) + (", ..." if len(known) > 20 else "")
        raise DiagramError(f"no namespace '{missing[0]}' in the model (namespaces: {listed or 'none'})")


def neighbourhood(start: str, flows: list[Any], depth: int) -> set[str]:
    """The entities at most `depth` flows away from `start`, in either direction."""
    adjacent: dict[str, set[str]] = {}
    for flow in flows:
        adjacent.setdefault(flow.from_id, set()).add(flow.to_id)
        adjacent.setdefault(flow.to_id, set()).add(flow.from_id)
    reached = {start}
    frontier = [start]
    for _ in range(depth):
        following = []
        for entity_id in frontier:
            for other in adjacent.get(entity_id, ()):
                if other not in reached:
                    reached.add(other)
                    following.append(other)
        if not following:
            break
        frontier = following
    return reached


class _Builder:
    def __init__(self, title: str, links: Linker | None):
        self.diagram = Diagram(title)
        self.ids = _Ids()
        self.links = links or (lambda kind, item: None)
        self.group_ids: set[str] = set()

    def group(self, namespace: str, external: bool = False) -> str:
        group_id = self.ids.group(namespace, external)
        if group_id not in self.group_ids:
            self.group_ids.add(group_id)
            self.diagram.groups.append(Group(group_id, namespace, external))
        return group_id

    def node(self, kind: str, key: str, lines: tuple[str, ...], group: str | None, link: str | None,
             tooltip: str | None) -> str:
        node_id = self.ids.node(kind, key)
        self.diagram.nodes.append(Node(node_id, lines, kind, group, link, tooltip))
        return node_id

    def edge(self, source: str, target: str, label: str, kind: str, link: str | None = None,
             tooltip: str | None = None, count: int = 1) -> None:
        self.diagram.edges.append(Edge(source, target, label, kind, link, tooltip, count))


def model_diagram(graph: Any, options: DiagramOptions = DiagramOptions(), title: str = "",
                  links: Linker | None = None) -> Diagram:
    """The diagram of `graph` (a kiv_dsl.Graph) as `options` narrow and extend it."""
    if options.depth < 0:
        raise DiagramError("the depth around the focus must be 0 or more")
    entities = graph.all_entities()
    flows = graph.all_flows()
    resources = {resource.id: resource for resource in graph.all_resources()}
    namespaces = set(options.namespaces)
    if namespaces:
        check_namespaces(options.namespaces, (namespace_of(e) for e in entities))
    by_id = {entity.id: entity for entity in entities}

    inside = {e.id for e in entities if not namespaces or namespace_of(e) in namespaces}
    reachable: set[str] | None = None
    if options.focus is not None:
        focus = find_entity(entities, options.focus)
        reachable = neighbourhood(focus.id, flows, options.depth)
        inside &= reachable
        inside.add(focus.id)

    builder = _Builder(title, links)
    entity_nodes: dict[str, str] = {}
    for entity in entities:
        if entity.id in inside:
            entity_nodes[entity.id] = builder.node(
                "entity", entity.id, (entity.name,), builder.group(namespace_of(entity)),
                builder.links("entity", entity), f"Entity {qualified_name(entity)}")

    # With a namespace filter, flows that leave it are drawn to their far ends, which are
    # added after every entity of the drawn part, in the model's order.
    far: set[str] = set()
    if namespaces and options.far_ends in ("entities", "namespaces"):
        for flow in flows:
            starts_inside, ends_inside = flow.from_id in entity_nodes, flow.to_id in entity_nodes
            if starts_inside != ends_inside:
                other = flow.to_id if starts_inside else flow.from_id
                if other in by_id and (reachable is None or other in reachable):
                    far.add(other)
    ends = dict(entity_nodes)
    collapsed: set[str] = set()
    if options.far_ends == "namespaces":
        reached: dict[str, int] = {}
        for entity in entities:
            if entity.id in far:
                reached[namespace_of(entity)] = reached.get(namespace_of(entity), 0) + 1
        for namespace, count in reached.items():
            node = builder.node("external", namespace, (namespace, _count(count, "entity", "entities")), None,
                                builder.links("namespace", namespace), f"Namespace {namespace}")
            collapsed.add(node)
        for entity in entities:
            if entity.id in far:
                ends[entity.id] = builder.ids.node("external", namespace_of(entity))
    else:
        for entity in entities:
            if entity.id in far:
                ends[entity.id] = builder.node(
                    "external", entity.id, (entity.name,), builder.group(namespace_of(entity), external=True),
                    builder.links("entity", entity),
                    f"Entity {qualified_name(entity)} (outside the drawn namespaces)")
    shown = [(flow, ends[flow.from_id], ends[flow.to_id]) for flow in flows
             if flow.from_id in ends and flow.to_id in ends
             and (flow.from_id in entity_nodes or flow.to_id in entity_nodes)]
    _add_flows(builder, shown, resources, options.merge_flows, collapsed)

    if options.resource_instances:
        _add_resource_instances(builder, graph, resources, entity_nodes, by_id)
    if options.instances:
        _add_instances(builder, graph, entities, entity_nodes)
    if options.roles and options.focus is None:
        _add_roles(builder, graph, resources, namespaces)
    return builder.diagram


def flow_label(resource: Any, quantity: Decimal | float, count: int = 1) -> str:
    name = resource.name if resource is not None else "?"
    unit = f" {resource.unit}" if resource is not None and resource.unit else ""
    merged = f" (sum of {count} flows)" if count > 1 else ""
    return f"{name}: {quantity_text(quantity)}{unit}{merged}"


def _add_flows(builder: _Builder, shown: list[tuple[Any, str, str]], resources: dict[str, Any], merge: bool,
               always_merged: set[str]) -> None:
    """One edge per flow, or per resource between two nodes when merging (always for the
    flows that reach a namespace drawn as one node)."""
    names = {node.id: node.lines[0] for node in builder.diagram.nodes}
    merged: dict[tuple[str, str, str], list[Any]] = {}
    for flow, source, target in shown:
        if merge or source in always_merged or target in always_merged:
            key = (source, target, flow.resource_id)
        else:
            key = (source, target, flow.id)
        merged.setdefault(key, []).append(flow)
    for (source, target, _), group in merged.items():
        if len(group) == 1:
            quantity: Decimal | float = group[0].quantity
        else:
            quantity = sum((_decimal(flow.quantity) for flow in group), Decimal(0))
        label = flow_label(resources.get(group[0].resource_id), quantity, len(group))
        builder.edge(source, target, label, "flow", builder.links("flow", group[0]),
                     f"{names[source]} → {names[target]}: {label}", len(group))


def _add_resource_instances(builder: _Builder, graph: Any, resources: dict[str, Any], entity_nodes: dict[str, str],
                            entities: dict[str, Any]) -> None:
    for instance in graph.all_instances():
        holder = entity_nodes.get(instance.entity_id)
        if holder is None:
            continue
        resource = resources.get(instance.resource_id)
        name = resource.name if resource is not None else "?"
        entity = entities[instance.entity_id]
        node = builder.node("resource_instance", instance.id, (name,), builder.group(namespace_of(entity)),
                            builder.links("resource_instance", instance),
                            f"Resource instance of {name} held by {entity.name}")
        builder.edge(holder, node, "holds", "holds")


def _instance_type(entity_type: str, namespace: str, entities: list[Any]) -> Any:
    same = [e for e in entities if e.name == entity_type and namespace_of(e) == namespace]
    if same:
        return same[0]
    matches = [e for e in entities if e.name == entity_type or qualified_name(e) == entity_type]
    return matches[0] if len(matches) == 1 else None


def _add_instances(builder: _Builder, graph: Any, entities: list[Any], entity_nodes: dict[str, str]) -> None:
    for instance in graph.entity_instances():
        entity = _instance_type(instance.entity_type, namespace_of(instance), entities)
        if entity is None or entity.id not in entity_nodes:
            continue
        node = builder.node("instance", instance.id, (instance.name,), builder.group(namespace_of(instance)),
                            builder.links("instance", instance),
                            f"Instance {instance.name} of {instance.entity_type}")
        builder.edge(node, entity_nodes[entity.id], "instance of", "instance_of")


def _add_roles(builder: _Builder, graph: Any, resources: dict[str, Any], namespaces: set[str]) -> None:
    role_nodes: dict[str, str] = {}
    for role in graph.all_roles():
        if namespaces and namespace_of(role) not in namespaces:
            continue
        role_nodes[role.id] = builder.node("role", role.id, (role.name,), builder.group(namespace_of(role)),
                                           builder.links("role", role), f"Role {qualified_name(role)}")
    for relation in graph.all_relations():
        subject, target = role_nodes.get(relation.subject_role_id), role_nodes.get(relation.object_role_id)
        if subject is None or target is None:
            continue
        via = resources.get(relation.via_flow_id) if relation.via_flow_id else None
        label = relation.predicate + (f" (via {via.name})" if via is not None else "")
        builder.edge(subject, target, label, "relation", builder.links("relation", relation),
                     f"Relation {relation.name}: {label}")


def namespace_overview(graph: Any, title: str = "", links: Linker | None = None) -> Diagram:
    """One node per namespace (with its counts of entities and of flows inside it) and one
    edge per ordered pair of namespaces that flows connect, labelled with their number: the
    picture of a model too large to draw entity by entity."""
    entities = graph.all_entities()
    namespace = {entity.id: namespace_of(entity) for entity in entities}
    counts: dict[str, list[int]] = {}
    for entity in entities:
        counts.setdefault(namespace[entity.id], [0, 0])[0] += 1
    between: dict[tuple[str, str], int] = {}
    for flow in graph.all_flows():
        source, target = namespace.get(flow.from_id), namespace.get(flow.to_id)
        if source is None or target is None:
            continue
        if source == target:
            counts[source][1] += 1
        else:
            between[(source, target)] = between.get((source, target), 0) + 1
    builder = _Builder(title, links)
    nodes = {}
    for name, (entity_count, inner) in counts.items():
        detail = f"{_count(entity_count, 'entity', 'entities')}, {_count(inner, 'flow')} inside"
        nodes[name] = builder.node("namespace", name, (name, detail), None, builder.links("namespace", name),
                                   f"Namespace {name}: {detail}")
    for (source, target), count in between.items():
        builder.edge(nodes[source], nodes[target], _count(count, "flow"), "namespace_flow",
                     tooltip=f"{source} → {target}: {_count(count, 'flow')}", count=count)
    return builder.diagram


def _count(number: int, word: str, many: str | None = None) -> str:
    return f"{number:,} {word if number == 1 else many or word + 's'}"
