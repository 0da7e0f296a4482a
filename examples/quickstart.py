"""A first look at kiv_dsl: units and dimensions, then a whole model parsed into a graph.

Run it with `make demo` (which also sets everything up), or with the virtual
environment's Python: `.venv/bin/python examples/quickstart.py`.
"""

from pathlib import Path

import kiv_dsl
from kiv_dsl import Dimension, Graph, Unit

print(f"kiv_dsl {kiv_dsl.__version__}")

# Dimension names are matched case-insensitively; unknown names become custom dimensions.
for name in ["mass", "CURRENCY", "Energy"]:
    print(f"{name!r:12} -> {Dimension.parse(name)!r}")

# A unit: symbol, name, dimension, how many base units one of it is, and the base unit.
pound = Unit("lb", "pound", "Mass", 0.45359237, "kg")
print(f"{pound!r}: 1 {pound.symbol} = {pound.base_factor} {pound.base_unit} ({pound.name})")

# Bad input is reported, never crashes the interpreter.
try:
    Unit("x", "broken", "Mass", float("nan"), "kg")
except ValueError as error:
    print(f"rejected: {error}")

# A model in the KIV language, parsed into a semantic graph.
model = Path(__file__).with_name("logistics.kiv")
graph = Graph.parse(model.read_text(encoding="utf-8"))
print(f"\n{model.name}: {graph!r}")
counts = {"entities": graph.entity_count(), "resources": graph.resource_count(), "flows": graph.flow_count(),
          "roles": graph.role_count(), "relations": graph.relation_count(), "patterns": graph.pattern_count()}
print("  " + ", ".join(f"{kind}: {count}" for kind, count in counts.items()))
names = {entity.id: entity.name for entity in graph.all_entities()}
resources = {resource.id: resource for resource in graph.all_resources()}
for flow in graph.all_flows():
    resource = resources[flow.resource_id]
    print(f"  {names[flow.from_id]:>8} -> {names[flow.to_id]:<8} {flow.quantity:>10g} {resource.unit:<7} "
          f"of {resource.name}")

# A model that parses but is inconsistent is refused with the reason, and no graph.
try:
    Graph.parse('Entity "Depot"\nResource "Fuel" L\nFlow "Fuel" from "Depot" to "Nowhere"')
except ValueError as error:
    print(f"rejected: {error}")

# The formatter prints any model in its canonical layout, keeping its comments.
print("\n" + kiv_dsl.format_source('entity   "Depot" // main site\n  in logistics'), end="")

# The graph travels as a CALM document (keys sorted; SOURCE_DATE_EPOCH pins its timestamp).
calm = graph.export_calm()
print(f"CALM export: {len(calm)} characters; re-imported: {Graph.import_calm(calm)!r}")
