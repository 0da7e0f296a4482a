#!/usr/bin/env python3
"""Generates a consistent KIV model for the lowering benchmark: every reference resolves,
so `Graph.parse` builds the whole graph instead of stopping at the first error.

At scale 1 the model holds 100,000 entities, 100,000 flows and 10,000 policies, with a
thousand resources and smaller numbers of roles, relations, instances, patterns, metrics,
units and concept changes. Half of the entities stand in their own domain namespaces, so
flows resolve names both in the file namespace and by a unique match elsewhere. Policy
expressions come from gen_model.py. Output is deterministic for a given seed.

    python bench/gen_lower_model.py 1.0 -o /tmp/lower_model.kiv
"""

from __future__ import annotations

import argparse
import random
import sys

from gen_model import expression

DOMAINS = ["north", "south", "east", "west", "größe", "物流"]
UNITS = ["kg", "units", "USD", "L", "pallet"]

HEADER = """@namespace "bench.lower"
@version "1.0.0"
@owner "platform-team"
@profile "default"

Dimension "Energy"
Unit "pallet" of "Count" factor 1 base "pallet"
Unit "kWh" of "Energy" factor 3600000 base "J"

"""


def entity(i: int) -> str:
    domain = f" in {DOMAINS[i % len(DOMAINS)]}" if i % 2 else ""
    version = f" v1.{i % 10}.0" if i % 3 == 0 else ""
    return f'Entity "Site_{i}"{version}{domain}'


def flow(rng: random.Random, i: int, entities: int, resources: int) -> str:
    annotation = ' @cadence "daily"' if i % 4 == 0 else ""
    source, target = rng.randrange(entities), rng.randrange(entities)
    return (f'Flow "Stock_{rng.randrange(resources)}"{annotation} from "Site_{source}" to "Site_{target}" '
            f"quantity {rng.randrange(1, 900)}.{rng.randrange(10, 99)}")


def policy(rng: random.Random, i: int) -> str:
    return (f'Policy limit_{i} per Constraint Obligation priority {rng.randrange(1, 9)} @rationale "Capacity {i}" '
            f'@tags ["capacity"] v1.0.0 as: {expression(rng)}')


def extras(i: int) -> list[str]:
    """The rarer kinds, one group per hundred entities; entity Site_{i} is in the file namespace."""
    return [
        f'Role "Operator_{i}"',
        f'Relation "operates_{i}" subject: "Operator_{i}" predicate: "operates" object: "Operator_{i}" '
        f'via: flow "Stock_{i % 7}"',
        f'Instance order_{i} of "Site_{i}" {{ qty: {i % 100}, status: "open", weight: 12.5 "kg" }}',
        f'Pattern "code_{i}" matches "^[A-Z]{{3}}-[0-9]+$"',
        f'Metric "throughput_{i}" as: sum(f in flows: f.quantity) @threshold {i % 1000} @severity "warning"',
        f'ConceptChange "Site_{i}" @from_version v1.0.0 @to_version v2.0.0 @migration_policy automatic',
        f'Mapping "to_calm_{i}" for calm {{ Entity "Site_{i}" -> node {{ node_type: "service" }} }}',
        f'Projection "proto_{i}" for protobuf {{ Resource "Stock_{i % 7}" {{ message: "Stock" }} }}',
    ]


def generate(scale: float, seed: int) -> str:
    rng = random.Random(seed)
    entities = max(1, int(100_000 * scale))
    flows = max(1, int(100_000 * scale))
    policies = max(1, int(10_000 * scale))
    resources = max(7, int(1_000 * scale))
    parts = [HEADER]
    parts += [f'Resource "Stock_{i}" {UNITS[i % len(UNITS)]}\n' for i in range(resources)]
    for i in range(entities):
        parts.append(entity(i) + "\n")
        if i % 100 == 0:
            parts.append("\n".join(extras(i)) + "\n")
    parts += [flow(rng, i, entities, resources) + "\n" for i in range(flows)]
    parts += [policy(rng, i) + "\n" for i in range(policies)]
    return "".join(parts)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scale", type=float, help="1.0 = 100,000 entities and flows, 10,000 policies")
    parser.add_argument("-o", "--output", help="output file (default: standard output)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    text = generate(args.scale, args.seed)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
