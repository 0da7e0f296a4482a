"""A first look at kiv_dsl: units and dimensions.

Run it with `make demo` (which also sets everything up), or with the virtual
environment's Python: `.venv/bin/python examples/quickstart.py`.
"""

import kiv_dsl
from kiv_dsl import Dimension, Unit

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
