"""What the documentation site says about a model, gathered once from a loaded workspace:
the graph's records, where each was declared (file and line), what the declarations say
beyond the graph (an entity's version and changes, an instance's fields as written, a
flow's annotations, a declared unit's dimension), and the evaluation of policies and
metrics against the model."""

from __future__ import annotations

import json
import signal
import threading
import time
from collections import deque
from collections.abc import Iterator
from contextlib import contextmanager
from dataclasses import dataclass, field
from typing import Any

from kiv_dsl import Graph, Severity

from kiv.diagram.build import namespace_of, quantity_text

SEVERITY_NAMES = {Severity.Error: "error", Severity.Warning: "warning", Severity.Info: "info"}
# Evaluation gives a violated Permission the severity info, and every other modality error.
MODALITY_SEVERITY = {"Permission": "info"}

# The dimension of each unit the language starts with; the module does not expose a unit's
# dimension, so units a model declares are read from their declarations and these from here.
BUILT_IN_DIMENSIONS = {
    **dict.fromkeys(("kg", "g", "lb"), "Mass"), **dict.fromkeys(("m", "cm", "in"), "Length"),
    **dict.fromkeys(("L", "mL"), "Volume"), **dict.fromkeys(("USD", "EUR", "GBP"), "Currency"),
    **dict.fromkeys(("s", "min", "h", "ms", "us", "ns"), "Time"), **dict.fromkeys(("units", "items"), "Count"),
}


# Evaluation is bounded so that the site of a large model is still written: one policy may
# take POLICY_TIMEOUT seconds, all of them and the metrics EVALUATION_BUDGET seconds; what
# is left is shown as not evaluated (`kiv eval` evaluates without a limit).
POLICY_TIMEOUT = 5.0
EVALUATION_BUDGET = 30.0
NOT_EVALUATED = "not evaluated"


class _Late(Exception):
    pass


@contextmanager
def time_limit(seconds: float) -> Iterator[None]:
    """Raises _Late in the block after `seconds`: the module's long calls check for
    signals as they go. Only the main thread receives signals; elsewhere there is no limit."""
    if threading.current_thread() is not threading.main_thread() or not hasattr(signal, "setitimer"):
        yield
        return

    def expire(signum: int, frame: Any) -> None:
        raise _Late()

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, max(seconds, 0.001))
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@dataclass(frozen=True)
class Place:
    """Where a declaration stands: its file and its first and last lines (from 1)."""
    path: str
    line: int
    end_line: int


@dataclass
class PolicyFacts:
    record: dict[str, Any]
    status: str  # pass, fail, unknown, error or "not evaluated"
    severity: str
    violations: list[dict[str, str]]
    error: str | None
    place: Place | None


@dataclass
class MetricFacts:
    record: dict[str, Any]
    outcome: dict[str, Any]
    place: Place | None

    @property
    def comparison(self) -> str:
        """Where the value stands against the threshold and the target, in words."""
        value = self.outcome.get("value")
        if self.outcome.get("skipped"):
            return NOT_EVALUATED
        if value is None:
            return "unknown" if self.outcome.get("error") is None else "error"
        words = []
        for key in ("threshold", "target"):
            bound = self.outcome.get(key)
            if bound is None:
                continue
            try:
                limit = float(bound)
            except ValueError:
                continue
            relation = "at" if value == limit else "above" if value > limit else "below"
            words.append(f"{relation} {key}")
        return ", ".join(words)


@dataclass
class NamespaceFacts:
    name: str
    entities: list[Any] = field(default_factory=list)
    resources: list[Any] = field(default_factory=list)
    # (index among the model's flows, flow): declared here, or from or to an entity of here
    flows: list[tuple[int, Any]] = field(default_factory=list)
    roles: list[Any] = field(default_factory=list)
    relations: list[Any] = field(default_factory=list)
    instances: list[Any] = field(default_factory=list)
    resource_instances: list[Any] = field(default_factory=list)
    patterns: list[dict[str, Any]] = field(default_factory=list)
    policies: list[PolicyFacts] = field(default_factory=list)
    metrics: list[MetricFacts] = field(default_factory=list)
    mappings: list[Any] = field(default_factory=list)
    projections: list[Any] = field(default_factory=list)


def read_source(path: str) -> str | None:
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except (OSError, UnicodeDecodeError):
        return None  # standard input, or a file changed since it was loaded


def _declarations(text: str) -> list[dict[str, Any]]:
    try:
        tree = json.loads(Graph.parse_to_ast_json(text))
    except (ValueError, RecursionError):
        return []
    found = []
    for item in tree.get("declarations", []):
        node = item.get("node", {})
        if node.get("type") == "Export" and isinstance(node.get("declaration"), dict):
            node = node["declaration"].get("node", {})
        found.append({"line": item.get("line"), "node": node})
    return found


class ModelFacts:
    """Everything the pages show, read from a loaded workspace without errors."""

    def __init__(self, workspace: Any):
        self.workspace = workspace
        self.graph = workspace.graph
        self.files: list[str] = list(workspace.files)
        self.sources = {path: read_source(path) for path in self.files}
        self._places: dict[tuple[str, str, str], Place] = {}
        self._flow_places: dict[tuple[str, str], deque[Place]] = {}
        self._declared: dict[tuple[str, int], dict[str, Any]] = {}
        self._dimensions: dict[str, str] | None = None
        self._lines: dict[str, list[str]] = {}
        self._read_symbols()
        self._read_declarations()

        graph = self.graph
        self.entities = graph.all_entities()
        self.resources = graph.all_resources()
        self.flows = graph.all_flows()
        self.roles = graph.all_roles()
        self.relations = graph.all_relations()
        self.instances = graph.entity_instances()
        self.resource_instances = graph.all_instances()
        self.patterns = graph.patterns()
        self.mappings = graph.mappings()
        self.projections = graph.projections()
        self.concept_changes = graph.concept_changes()
        self.units = graph.units()
        self.entity_by_id = {entity.id: entity for entity in self.entities}
        self.resource_by_id = {resource.id: resource for resource in self.resources}
        self.role_by_id = {role.id: role for role in self.roles}
        self.attributes = self._attributes()
        self.flow_place = [self._next_flow_place(flow) for flow in self.flows]
        self._evaluate()
        self.namespaces = self._namespaces()

    # ---- Places ------------------------------------------------------------------------

    def _read_symbols(self) -> None:
        for symbol in self.workspace.symbols():
            start, _, end, _ = symbol["range"]
            place = Place(symbol["path"], start, end)
            if symbol["kind"] == "flow":
                self._flow_places.setdefault((symbol["namespace"], symbol["name"]), deque()).append(place)
            else:
                self._places.setdefault((symbol["kind"], symbol["namespace"], symbol["name"]), place)
                self._places.setdefault((symbol["kind"], "", symbol["name"]), place)

    def place(self, kind: str, item: Any) -> Place | None:
        """Where a record was declared: `item` is a graph object or a record dict."""
        name = item["name"] if isinstance(item, dict) else item.name
        namespace = item.get("namespace") if isinstance(item, dict) else getattr(item, "namespace", None)
        return self._places.get((kind, namespace or "default", name)) or self._places.get((kind, "", name))

    def _next_flow_place(self, flow: Any) -> Place | None:
        # Flows have no name of their own: a flow is declared as "Resource: From -> To", and
        # the declarations of one such text are taken in order.
        resource = self.resource_by_id.get(flow.resource_id)
        source, target = self.entity_by_id.get(flow.from_id), self.entity_by_id.get(flow.to_id)
        if resource is None or source is None or target is None:
            return None
        queue = self._flow_places.get((namespace_of(flow), f"{resource.name}: {source.name} -> {target.name}"))
        return queue.popleft() if queue else None

    def source_text(self, place: Place | None) -> str | None:
        """The lines of a declaration as written."""
        if place is None or self.sources.get(place.path) is None:
            return None
        if place.path not in self._lines:
            self._lines[place.path] = self.sources[place.path].splitlines()  # type: ignore[union-attr]
        return "\n".join(self._lines[place.path][place.line - 1:place.end_line]) or None

    # ---- What declarations say beyond the graph ------------------------------------------

    def _read_declarations(self) -> None:
        for path, text in self.sources.items():
            if text is None:
                continue
            for item in _declarations(text):
                if isinstance(item["line"], int):
                    self._declared[(path, item["line"])] = item["node"]

    def declaration(self, place: Place | None) -> dict[str, Any]:
        return self._declared.get((place.path, place.line), {}) if place is not None else {}

    def dimension_of(self, unit: str) -> str | None:
        if self._dimensions is None:
            self._dimensions = {str(node.get("symbol")): str(node.get("dimension"))
                                for node in self._declared.values() if node.get("type") == "UnitDeclaration"}
        return self._dimensions.get(unit) or BUILT_IN_DIMENSIONS.get(unit)

    def declared_units(self) -> list[dict[str, Any]]:
        return [dict(node, place=Place(path, line, line)) for (path, line), node in self._declared.items()
                if node.get("type") == "UnitDeclaration"]

    def _attributes(self) -> dict[str, dict[str, Any]]:
        """The attributes of entities, resources and resource instances, by id (the graph
        gives them only one key at a time; its CALM document holds them all)."""
        try:
            document = json.loads(self.graph.export_calm())
        except (ValueError, RecursionError):
            return {}
        found = {}
        for node in document.get("nodes", []):
            attributes = (node.get("metadata") or {}).get("kiv:attributes")
            if attributes:
                found[node.get("unique-id")] = attributes
        return found

    # ---- Evaluation ----------------------------------------------------------------------

    def _outcomes(self) -> tuple[list[dict[str, Any]], list[dict[str, Any]]]:
        """The policies' and metrics' outcomes within the time bounds; those left are
        marked skipped."""
        deadline = time.monotonic() + EVALUATION_BUDGET
        declared: dict[str, list[dict[str, Any]]] = {}
        for record in self.graph.policies():
            declared.setdefault(record["name"], []).append(record)
        policies: list[dict[str, Any]] = []
        for name, records in declared.items():
            remaining = deadline - time.monotonic()
            try:
                if remaining <= 0:
                    raise _Late()
                with time_limit(min(POLICY_TIMEOUT, remaining)):
                    policies += self.graph.evaluate_policies(name)
            except _Late:
                limit = POLICY_TIMEOUT if remaining > POLICY_TIMEOUT else EVALUATION_BUDGET
                policies += [{"name": p["name"], "namespace": p["namespace"], "result": None, "skipped": True,
                              "error": f"{NOT_EVALUATED}: took longer than the {limit:g} s the site allows "
                                       "(kiv eval has no limit)"}
                             for p in records]
        try:
            with time_limit(max(deadline - time.monotonic(), 1.0)):
                metrics = self.graph.evaluate_metrics()
        except _Late:
            metrics = [dict(m, value=None, skipped=True, error=f"{NOT_EVALUATED}: the site's evaluation time "
                                                             "was over (kiv eval has no limit)")
                       for m in self.graph.metrics()]
        return policies, metrics

    def _evaluate(self) -> None:
        outcomes, metrics = self._outcomes()
        by_policy = {(o["namespace"], o["name"]): o for o in outcomes}
        self.policies: list[PolicyFacts] = []
        for record in self.graph.policies():
            outcome = by_policy[(record["namespace"], record["name"])]
            result = outcome["result"]
            if outcome.get("skipped"):
                status = NOT_EVALUATED
            elif outcome["error"] is not None:
                status = "error"
            else:
                status = {True: "pass", False: "fail", None: "unknown"}[result.is_satisfied_tristate]
            violations = [] if result is None else [
                {"message": v.message, "severity": SEVERITY_NAMES.get(v.severity, str(v.severity))}
                for v in result.violations]
            modality = record.get("modality")
            severity = violations[0]["severity"] if violations else MODALITY_SEVERITY.get(modality, "error")
            self.policies.append(PolicyFacts(record, status, severity, violations, outcome["error"],
                                             self.place("policy", record)))
        metric_records = {(m["namespace"], m["name"]): m for m in self.graph.metrics()}
        self.metrics = [MetricFacts(metric_records.get((o["namespace"], o["name"]), dict(o)), o,
                                    self.place("metric", o)) for o in metrics]

    # ---- Namespaces ------------------------------------------------------------------------

    def _namespaces(self) -> dict[str, NamespaceFacts]:
        found: dict[str, NamespaceFacts] = {}

        def of(item: Any) -> NamespaceFacts:
            name = item.get("namespace") if isinstance(item, dict) else getattr(item, "namespace", None)
            name = name or "default"
            if name not in found:
                found[name] = NamespaceFacts(name)
            return found[name]

        for entity in self.entities:
            of(entity).entities.append(entity)
        for resource in self.resources:
            of(resource).resources.append(resource)
        for index, flow in enumerate(self.flows):
            pages = {namespace_of(flow)}
            pages.update(namespace_of(self.entity_by_id[end]) for end in (flow.from_id, flow.to_id)
                         if end in self.entity_by_id)
            for name in sorted(pages):
                target = found.get(name) or of({"namespace": name})
                target.flows.append((index, flow))
        for role in self.roles:
            of(role).roles.append(role)
        for relation in self.relations:
            of(relation).relations.append(relation)
        for instance in self.instances:
            of(instance).instances.append(instance)
        for instance in self.resource_instances:
            of(instance).resource_instances.append(instance)
        for pattern in self.patterns:
            of(pattern).patterns.append(pattern)
        for policy in self.policies:
            of(policy.record).policies.append(policy)
        for metric in self.metrics:
            of(metric.record).metrics.append(metric)
        for mapping in self.mappings:
            of(mapping).mappings.append(mapping)
        for projection in self.projections:
            of(projection).projections.append(projection)
        for facts in found.values():
            facts.flows.sort(key=lambda pair: pair[0])
        return found

    def quantity(self, flow: Any) -> str:
        return quantity_text(flow.quantity)
