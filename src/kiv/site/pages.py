"""The pages of the site: the overview, one page per namespace and one per source file.
Every declared name links to its declaration (the line of its source page); every row a
search result points to has an anchor."""

from __future__ import annotations

import json
import os
import shlex
from collections import Counter
from collections.abc import Callable
from typing import Any

from kiv.diagram import DiagramOptions, model_diagram, namespace_overview
from kiv.diagram.build import namespace_of, quantity_text
from kiv.site.diagrams import Drawing, Request, figure, too_large_note
from kiv.site.facts import NOT_EVALUATED, MetricFacts, ModelFacts, NamespaceFacts, Place, PolicyFacts
from kiv.site.html import Column, Site, Slugs, badge, link, page, section, table, text

NONE = '<span class="place">—</span>'
FAR_ENTITIES_DRAWN = 40  # entities of other namespaces a namespace's diagram draws one by one
STATUSES = ("pass", "fail", "unknown", "error", NOT_EVALUATED)


def number(value: float | None) -> str:
    return "—" if value is None else quantity_text(value)


def json_text(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False, sort_keys=True)


def value_text(node: Any) -> str:
    """A field value of a declaration, as the model writes it."""
    if not isinstance(node, dict):
        return json_text(node)
    kind = node.get("type")
    if kind == "Literal":
        value = node.get("value")
        if isinstance(value, float):
            return quantity_text(value)
        return json_text(value)
    if kind == "QuantityLiteral":
        return f"{node.get('value')} {node.get('unit')}"
    if kind == "TimeLiteral":
        return str(node.get("timestamp"))
    if kind == "Variable":
        return str(node.get("name"))
    return json_text(node)


def pairs(items: list[tuple[str, str]]) -> str:
    """Key–value details as a compact list (HTML), or a dash when there are none."""
    if not items:
        return NONE
    return '<ul class="attrs">' + "".join(
        f'<li><span class="key">{text(key)}</span> {text(value)}</li>' for key, value in items) + "</ul>"


class Pages:
    """Builds every page of the site from the model's facts."""

    def __init__(self, facts: ModelFacts, title: str):
        self.facts = facts
        self.site = Site(title, len(facts.files))
        self.slugs = Slugs()
        self.pages: dict[str, str] = {}
        self.search: list[list[str]] = []
        self.display = shown_paths(facts.files)
        self.source_pages = {path: self.slugs.of("src", self.display[path]) + ".html"
                             for path in facts.files if facts.sources.get(path) is not None}
        self.namespace_pages = {name: self.slugs.of("ns", name) + ".html" for name in facts.namespaces}
        self.policy_anchor = {id(policy): f"policy-{index}" for index, policy in enumerate(facts.policies)}

    # ---- Links ------------------------------------------------------------------------------

    def place_url(self, place: Place | None) -> str | None:
        if place is None or place.path not in self.source_pages:
            return None
        return f"{self.source_pages[place.path]}#L{place.line}"

    def place_cell(self, place: Place | None) -> str:
        if place is None:
            return NONE
        label = text(f"{self.display.get(place.path, place.path)}:{place.line}")
        return f'<span class="place">{link(self.place_url(place), label)}</span>'

    def declared(self, name: str, place: Place | None) -> str:
        """A name linked to its declaration."""
        where = f"declared at {self.display.get(place.path, place.path)}:{place.line}" if place else None
        return link(self.place_url(place), text(name), where)

    def entity_name(self, entity_id: str, here: str | None = None) -> str:
        entity = self.facts.entity_by_id.get(entity_id)
        if entity is None:
            return text(entity_id)
        name = entity.name if namespace_of(entity) == here else f"{namespace_of(entity)}.{entity.name}"
        return self.declared(name, self.facts.place("entity", entity))

    def resource_name(self, resource_id: str | None) -> str:
        resource = self.facts.resource_by_id.get(resource_id or "")
        if resource is None:
            return NONE if not resource_id else text(resource_id)
        return self.declared(resource.name, self.facts.place("resource", resource))

    def role_name(self, role_id: str) -> str:
        role = self.facts.role_by_id.get(role_id)
        return self.declared(role.name, self.facts.place("role", role)) if role is not None else text(role_id)

    def diagram_link(self, kind: str, item: Any) -> str | None:
        """Where a click on a diagram's node goes: the declaration, or a namespace's page."""
        if kind == "namespace":
            return self.namespace_pages.get(item)
        if kind in ("entity", "role", "instance"):
            return self.place_url(self.facts.place(kind, item))
        return None

    def remember(self, kind: str, name: str, namespace: str, url: str) -> None:
        self.search.append([kind, name, namespace, url])

    # ---- Diagram requests ---------------------------------------------------------------------

    def diagram_requests(self, command: str) -> list[Request]:
        graph = self.facts.graph
        overview = namespace_overview(graph, "", self.diagram_link)
        whole = [model_diagram(graph, DiagramOptions(), "", self.diagram_link)] \
            if len(self.facts.entities) + len(self.facts.flows) <= 300 else []
        first = next(iter(self.facts.namespaces), "NS")
        requests = [Request("index.html", "The model", [*whole, overview], too_large_note(
            "The model", f"kiv diagram {command} --namespace {shlex.quote(first)} -o part.svg"))]
        for name, facts in self.facts.namespaces.items():
            if not facts.entities:
                continue
            # The far ends of flows that leave the namespace are drawn as entities while they
            # are few, else as one node per namespace they reach; without them if too large.
            detailed = model_diagram(graph, DiagramOptions(namespaces=(name,)), "", self.diagram_link)
            external = sum(1 for node in detailed.nodes if node.kind == "external")
            candidates = [detailed] if external <= FAR_ENTITIES_DRAWN else [model_diagram(
                graph, DiagramOptions(namespaces=(name,), far_ends="namespaces"), "", self.diagram_link)]
            if external:
                candidates.append(model_diagram(graph, DiagramOptions(namespaces=(name,), far_ends="none"), "",
                                                self.diagram_link))
            example = shlex.quote(f"{name}.{facts.entities[0].name}")
            requests.append(Request(self.namespace_pages[name], f"Namespace {name}", candidates, too_large_note(
                f"Namespace {name}", f"kiv diagram {command} --focus {example} --depth 1 -o part.svg")))
        return requests

    # ---- The overview ------------------------------------------------------------------------

    def overview(self, drawing: Drawing | None) -> None:
        facts = self.facts
        statuses = Counter(policy.status for policy in facts.policies)
        counts = [("Namespaces", len(facts.namespaces), "#namespaces"), ("Entities", len(facts.entities), None),
                  ("Resources", len(facts.resources), None), ("Flows", len(facts.flows), None),
                  ("Roles", len(facts.roles), None), ("Relations", len(facts.relations), None),
                  ("Instances", len(facts.instances) + len(facts.resource_instances), None),
                  ("Policies", len(facts.policies), "#policies"), ("Metrics", len(facts.metrics), "#metrics"),
                  ("Patterns", len(facts.patterns), None), ("Mappings", len(facts.mappings), None),
                  ("Projections", len(facts.projections), None),
                  ("Concept changes", len(facts.concept_changes), "#concept-changes")]
        cards = "".join(f'<div class="count"><b>{count:,}</b><span>{link(anchor, text(label))}</span></div>'
                        for label, count, anchor in counts)
        policy_line = ", ".join(f"{statuses[s]:,} {'passed' if s == 'pass' else 'failed' if s == 'fail' else s}"
                                for s in STATUSES if statuses[s] or s in ("pass", "fail"))
        body = [f"<h1>{text(self.site.title)}</h1>",
                f'<p class="lead">{len(facts.files):,} file{"s" if len(facts.files) != 1 else ""} · '
                f"{len(facts.namespaces):,} namespace{'s' if len(facts.namespaces) != 1 else ''} · "
                f"policies: {text(policy_line)}</p>",
                f'<div class="counts">{cards}</div>']
        if drawing is not None:
            title = "Namespaces and the flows between them" \
                if drawing.diagram is not None and drawing.diagram.nodes and \
                drawing.diagram.nodes[0].kind == "namespace" else "The model"
            body.append(section("diagram", title, None, figure(drawing, "index.svg")))
        rows = []
        for name, ns in facts.namespaces.items():
            ns_statuses = Counter(p.status for p in ns.policies)
            rows.append((None, [link(self.namespace_pages[name], text(name)), f"{len(ns.entities):,}",
                                f"{len(ns.resources):,}", f"{len(ns.flows):,}", f"{len(ns.policies):,}",
                                " ".join(badge("status", s) + f" {ns_statuses[s]}" for s in STATUSES
                                         if ns_statuses[s]) or NONE]))
        body.append(section("namespaces", "Namespaces", len(rows), table(
            [Column("Namespace"), Column("Entities", True), Column("Resources", True), Column("Flows", True),
             Column("Policies", True), Column("Policy results")], rows)))
        body.append(section("policies", "Policies", len(facts.policies), self.policy_summary()
                            if facts.policies else '<p class="note">The model declares no policies.</p>'))
        if facts.metrics:
            body.append(section("metrics", "Metrics", len(facts.metrics), self.metric_table(facts.metrics, True)))
        if facts.concept_changes:
            body.append(section("concept-changes", "Concept changes", len(facts.concept_changes),
                                self.concept_change_table()))
        units = facts.declared_units()
        if units:
            body.append(section("units", "Units declared", len(units), table(
                [Column("Symbol"), Column("Dimension"), Column("Factor", True), Column("Base unit"),
                 Column("Declared")],
                [(None, [self.declared(str(u.get("symbol")), u["place"]), text(u.get("dimension", "")),
                         text(u.get("factor", "")), text(u.get("base_unit", "")), self.place_cell(u["place"])])
                 for u in units])))
        body.append(section("sources", "Sources", len(facts.files), self.source_list()))
        self.pages["index.html"] = page(self.site, self.site.title, "\n".join(body), "index.html")

    def policy_summary(self) -> str:
        rows = []
        for policy in self.facts.policies:
            namespace = policy.record.get("namespace") or "default"
            anchor = f"{self.namespace_pages[namespace]}#{self.policy_anchor[id(policy)]}"
            rows.append((None, [link(anchor, text(policy.record["name"])), text(namespace),
                                badge("status", policy.status), text(policy.record.get("modality") or "—"),
                                badge("severity", policy.severity), self.violation_list(policy)]))
        return table([Column("Policy"), Column("Namespace"), Column("Result"), Column("Modality"), Column("Severity"),
                      Column("Violations")], rows)

    def violation_list(self, policy: PolicyFacts) -> str:
        items = [f"<li>{badge('severity', v['severity'])} {text(v['message'])}</li>" for v in policy.violations]
        if policy.status == NOT_EVALUATED:
            items.append(f'<li class="place">{text(policy.error or NOT_EVALUATED)}</li>')
        elif policy.error:
            items.append(f"<li>{badge('status', 'error')} {text(policy.error)}</li>")
        return f'<ul class="violations">{"".join(items)}</ul>' if items else NONE

    def source_list(self) -> str:
        rows = []
        for path in self.facts.files:
            source = self.facts.sources.get(path)
            lines = source.count("\n") + (0 if source.endswith("\n") or not source else 1) if source else None
            rows.append((None, [link(self.source_pages.get(path), text(self.display[path])),
                                f"{lines:,}" if lines is not None else NONE]))
        return table([Column("File"), Column("Lines", True)], rows)

    def concept_change_table(self) -> str:
        rows = [(None, [self.declared(c["name"], self.facts.place("concept_change", c)), text(c["from_version"]),
                        text(c["to_version"]), text(c["migration_policy"]), "yes" if c["breaking_change"] else "no",
                        self.place_cell(self.facts.place("concept_change", c))])
                for c in self.facts.concept_changes]
        return table([Column("Concept"), Column("From"), Column("To"), Column("Migration"), Column("Breaking"),
                      Column("Declared")], rows)

    # ---- Namespace pages -------------------------------------------------------------------

    def namespace(self, ns: NamespaceFacts, drawing: Drawing | None) -> None:
        url = self.namespace_pages[ns.name]
        parts: list[tuple[str, str, int, Callable[[], str]]] = [
            ("entities", "Entities", len(ns.entities), lambda: self.entity_table(ns, url)),
            ("resources", "Resources", len(ns.resources), lambda: self.resource_table(ns, url)),
            ("flows", "Flows", len(ns.flows), lambda: self.flow_table(ns)),
            ("roles", "Roles", len(ns.roles), lambda: self.role_table(ns, url)),
            ("relations", "Relations", len(ns.relations), lambda: self.relation_table(ns, url)),
            ("instances", "Instances", len(ns.instances), lambda: self.instance_table(ns, url)),
            ("resource-instances", "Resource instances", len(ns.resource_instances),
             lambda: self.resource_instance_table(ns)),
            ("patterns", "Patterns", len(ns.patterns), lambda: self.pattern_table(ns, url)),
            ("policies", "Policies", len(ns.policies), lambda: self.policy_table(ns, url)),
            ("metrics", "Metrics", len(ns.metrics), lambda: self.metric_table(ns.metrics)),
            ("mappings", "Mappings", len(ns.mappings), lambda: self.mapping_table(ns, url, "mapping")),
            ("projections", "Projections", len(ns.projections), lambda: self.mapping_table(ns, url, "projection")),
        ]
        present = [part for part in parts if part[2]]
        contents = "".join(f'<li><a href="#{anchor}">{text(title)}</a> {count:,}</li>'
                           for anchor, title, count, _ in present)
        body = ['<p class="crumbs"><a href="index.html">Overview</a> › Namespace</p>',
                f"<h1>{text(ns.name)}</h1>", f'<ul class="contents">{contents}</ul>']
        if drawing is not None:
            body.append(section("diagram", "Diagram", None, figure(drawing, url[:-len(".html")] + ".svg")))
        body += [section(anchor, title, count, build()) for anchor, title, count, build in present]
        self.pages[url] = page(self.site, f"Namespace {ns.name}", "\n".join(body))

    def entity_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for entity in ns.entities:
            place = self.facts.place("entity", entity)
            node = self.facts.declaration(place)
            annotations = node.get("annotations") or {}
            details = [(key, ", ".join(map(str, value)) if isinstance(value, list) else str(value))
                       for key, value in annotations.items()]
            details += [(key, json_text(value)) for key, value in self.facts.attributes.get(entity.id, {}).items()]
            anchor = f"entity-{len(self.search)}"
            self.remember("entity", entity.name, ns.name, f"{url}#{anchor}")
            version = text(node["version"]) if node.get("version") else NONE
            rows.append((anchor, [self.declared(entity.name, place), version, pairs(details), self.place_cell(place)]))
        return table([Column("Entity"), Column("Version"), Column("Details"), Column("Declared")], rows)

    def resource_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for resource in ns.resources:
            place = self.facts.place("resource", resource)
            anchor = f"resource-{len(self.search)}"
            self.remember("resource", resource.name, ns.name, f"{url}#{anchor}")
            details = [(key, json_text(value)) for key, value in self.facts.attributes.get(resource.id, {}).items()]
            rows.append((anchor, [self.declared(resource.name, place), f"<code>{text(resource.unit)}</code>",
                                  text(self.facts.dimension_of(resource.unit) or "—"), pairs(details),
                                  self.place_cell(place)]))
        return table([Column("Resource"), Column("Unit"), Column("Dimension"), Column("Details"), Column("Declared")],
                     rows)

    def flow_table(self, ns: NamespaceFacts) -> str:
        rows = []
        for index, flow in ns.flows:
            place = self.facts.flow_place[index]
            resource = self.facts.resource_by_id.get(flow.resource_id)
            annotations = self.facts.declaration(place).get("annotations") or {}
            details = [(key, value if isinstance(value, str) else json_text(value)) for key, value in annotations.items()]
            rows.append((None, [self.entity_name(flow.from_id, ns.name), self.entity_name(flow.to_id, ns.name),
                                self.resource_name(flow.resource_id), self.facts.quantity(flow),
                                f"<code>{text(resource.unit)}</code>" if resource is not None else NONE,
                                pairs(details), self.place_cell(place)]))
        return table([Column("From"), Column("To"), Column("Resource"), Column("Quantity", True), Column("Unit"),
                      Column("Annotations"), Column("Declared")], rows)

    def role_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for role in ns.roles:
            place = self.facts.place("role", role)
            anchor = f"role-{len(self.search)}"
            self.remember("role", role.name, ns.name, f"{url}#{anchor}")
            rows.append((anchor, [self.declared(role.name, place), self.place_cell(place)]))
        return table([Column("Role"), Column("Declared")], rows)

    def relation_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for relation in ns.relations:
            place = self.facts.place("relation", relation)
            anchor = f"relation-{len(self.search)}"
            self.remember("relation", relation.name, ns.name, f"{url}#{anchor}")
            rows.append((anchor, [self.declared(relation.name, place), self.role_name(relation.subject_role_id),
                                  text(relation.predicate), self.role_name(relation.object_role_id),
                                  self.resource_name(relation.via_flow_id), self.place_cell(place)]))
        return table([Column("Relation"), Column("Subject"), Column("Predicate"), Column("Object"), Column("Via flow"),
                      Column("Declared")], rows)

    def instance_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for instance in ns.instances:
            place = self.facts.place("instance", instance)
            fields = self.facts.declaration(place).get("fields") or {}
            anchor = f"instance-{len(self.search)}"
            self.remember("instance", instance.name, ns.name, f"{url}#{anchor}")
            entity = self.facts.graph.find_entity_by_name(instance.entity_type)
            of = self.entity_name(entity, ns.name) if entity else text(instance.entity_type)
            rows.append((anchor, [self.declared(instance.name, place), of,
                                  pairs([(key, value_text(value)) for key, value in fields.items()]),
                                  self.place_cell(place)]))
        return table([Column("Instance"), Column("Of entity"), Column("Fields"), Column("Declared")], rows)

    def resource_instance_table(self, ns: NamespaceFacts) -> str:
        rows = [(None, [self.resource_name(item.resource_id), self.entity_name(item.entity_id, ns.name),
                        pairs([(k, json_text(v)) for k, v in self.facts.attributes.get(item.id, {}).items()])])
                for item in ns.resource_instances]
        return table([Column("Resource"), Column("Held by"), Column("Attributes")], rows)

    def pattern_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for pattern in ns.patterns:
            place = self.facts.place("pattern", pattern)
            anchor = f"pattern-{len(self.search)}"
            self.remember("pattern", pattern["name"], ns.name, f"{url}#{anchor}")
            rows.append((anchor, [self.declared(pattern["name"], place), f"<code>{text(pattern['regex'])}</code>",
                                  self.place_cell(place)]))
        return table([Column("Pattern"), Column("Regular expression"), Column("Declared")], rows)

    def policy_table(self, ns: NamespaceFacts, url: str) -> str:
        rows = []
        for policy in ns.policies:
            record = policy.record
            anchor = self.policy_anchor[id(policy)]
            self.remember("policy", record["name"], ns.name, f"{url}#{anchor}")
            source = self.facts.source_text(policy.place) or record.get("expression") or ""
            about = [str(record[key]) for key in ("kind",) if record.get(key)]
            about += [f"{key} {record[key]}" for key in ("priority", "version") if record.get(key) is not None]
            if record.get("tags"):
                about.append("tags: " + ", ".join(record["tags"]))
            rationale = f'<span class="meta">{text(record["rationale"])}</span>' if record.get("rationale") else ""
            rows.append((anchor, [self.declared(record["name"], policy.place) + rationale
                                  + f'<span class="meta">{text(" · ".join(about))}</span>',
                                  badge("status", policy.status), text(record.get("modality") or "—"),
                                  badge("severity", policy.severity), self.violation_list(policy),
                                  f'<pre class="decl">{text(source)}</pre>', self.place_cell(policy.place)]))
        return table([Column("Policy"), Column("Result"), Column("Modality"), Column("Severity"), Column("Violations"),
                      Column("Source"), Column("Declared")], rows)

    def metric_table(self, metrics: list[MetricFacts], with_namespace: bool = False) -> str:
        rows = []
        for metric in metrics:
            outcome, record = metric.outcome, metric.record
            unit = f" {outcome['unit']}" if outcome.get("unit") and outcome.get("value") is not None else ""
            if outcome.get("skipped"):
                value = f'<span class="place">{text(NOT_EVALUATED)}</span>'
            elif outcome.get("error") is None:
                value = text(number(outcome.get("value")) + unit)
            else:
                value = badge("status", "error") + " " + text(outcome["error"])
            cells = [self.declared(record["name"], metric.place)]
            if with_namespace:
                cells.append(text(record.get("namespace") or "default"))
            cells += [value, text(outcome.get("threshold") or "—"), text(outcome.get("target") or "—"),
                      badge("severity", outcome["severity"].lower()) if outcome.get("severity") else NONE,
                      text(metric.comparison or "—"), f"<code>{text(record.get('expression', ''))}</code>",
                      self.place_cell(metric.place)]
            rows.append((None, cells))
        columns = [Column("Metric"), *([Column("Namespace")] if with_namespace else []), Column("Value", True),
                   Column("Threshold", True), Column("Target", True), Column("Severity"), Column("Standing"),
                   Column("Expression"), Column("Declared")]
        return table(columns, rows)

    def mapping_table(self, ns: NamespaceFacts, url: str, kind: str) -> str:
        rows = []
        for item in ns.mappings if kind == "mapping" else ns.projections:
            place = self.facts.place(kind, item)
            anchor = f"{kind}-{len(self.search)}"
            self.remember(kind, item.name, ns.name, f"{url}#{anchor}")
            if kind == "mapping":
                rules = [f"{rule['primitive_type']} {rule['primitive_name']} → {rule['target_type']} "
                         f"{json_text(rule['fields'])}" for rule in item.rules]
            else:
                rules = [f"{rule['primitive_type']} {rule['primitive_name']} {json_text(rule['fields'])}"
                         for rule in item.overrides]
            listed = '<ul class="plain">' + "".join(f"<li><code>{text(rule)}</code></li>" for rule in rules) + "</ul>"
            rows.append((anchor, [self.declared(item.name, place), text(item.target_format), listed if rules else NONE,
                                  self.place_cell(place)]))
        return table([Column("Mapping" if kind == "mapping" else "Projection"), Column("Format"),
                      Column("Rules" if kind == "mapping" else "Overrides"), Column("Declared")], rows)

    # ---- Source pages ------------------------------------------------------------------------

    def source(self, path: str) -> None:
        source = self.facts.sources[path] or ""
        lines = source.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        body = "".join(f'<span class="line" id="L{number}">{text(line)}</span>'
                       for number, line in enumerate(lines, 1))
        self.pages[self.source_pages[path]] = page(self.site, self.display[path], (
            '<p class="crumbs"><a href="index.html#sources">Sources</a> › File</p>'
            f"<h1>{text(self.display[path])}</h1>\n<pre class=\"source\">{body}</pre>"))

    def search_index(self) -> str:
        # ASCII JSON: no line separators or "</script>" can reach the script's text.
        data = json.dumps(self.search, ensure_ascii=True, separators=(",", ":")).replace("</", "<\\/")
        return f"window.KIV_SEARCH = {data};\n"


def shown_paths(files: list[str]) -> dict[str, str]:
    """Each source path as the site shows it: relative to the folder that holds them all."""
    folders = [os.path.dirname(os.path.abspath(path)) for path in files]
    try:
        base = os.path.commonpath(folders) if folders else ""
    except ValueError:
        base = ""
    return {path: os.path.relpath(os.path.abspath(path), base) if base else path for path in files}
