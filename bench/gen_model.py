#!/usr/bin/env python3
"""Generates a KIV model of about a given size for the parse benchmarks.

The model mixes every declaration kind (dimensions, units, entities, resources, flows,
patterns, roles, relations, instances, policies with realistic expressions, concept changes,
metrics, mappings, projections), file annotations, imports, exports and comments, in the
proportions of a hand-written domain model. Output is deterministic for a given seed.

    python bench/gen_model.py 10MB -o /tmp/model_10mb.kiv
"""

from __future__ import annotations

import argparse
import random
import sys

DOMAINS = ["logistics", "finance", "sales", "warehouse", "fleet", "billing", "größe", "物流"]
RESOURCES = ["Pallet", "Cash", "Invoice", "Container", "Fuel", "Order", "Parcel", "Credit"]
UNITS = ["kg", "units", "USD", "EUR", "l", "m3"]
COLLECTIONS = ["flows", "entities", "resources", "instances", "relations"]


def entity_name(i: int) -> str:
    return f"Site_{i}"


def expression(rng: random.Random, depth: int = 0) -> str:
    kind = rng.randrange(9 if depth < 2 else 4)
    if kind == 0:
        return f"f.quantity {rng.choice(['<=', '>=', '<', '>', '=', '!='])} {rng.randrange(1, 5000)}"
    if kind == 1:
        return f'f.resource = "{rng.choice(RESOURCES)}" and f.quantity > {rng.randrange(100)}'
    if kind == 2:
        return f'e.name startswith "Site" or e.domain contains "{rng.choice(DOMAINS)}"'
    if kind == 3:
        return f'(x.amount * 1.5 + {rng.randrange(10)}) as "{rng.choice(UNITS)}" >= 100 "kg"'
    if kind == 4:
        inner = expression(rng, depth + 1)
        return f"forall f in flows: ({inner})"
    if kind == 5:
        return (f'sum(f in flows over last {rng.randrange(1, 30)} "days" where f.resource = '
                f'"{rng.choice(RESOURCES)}": f.quantity) <= {rng.randrange(1000, 9000)}')
    if kind == 6:
        return f"count({rng.choice(COLLECTIONS)}) > {rng.randrange(5)} and not exists e in entities: (e.active = false)"
    if kind == 7:
        return 'group_by(f in flows where f.quantity > 0: f.resource) { count(f in flows: f) > 1 }'
    return f'o.created before "2024-05-01T10:00:00Z" and o.window during interval("09:00", "17:00")'


def declarations(rng: random.Random, i: int) -> list[str]:
    site = entity_name(i)
    other = entity_name(i + 1)
    resource = f"{rng.choice(RESOURCES)}_{i}"
    domain = rng.choice(DOMAINS)
    out = [
        f"// Site {i} of the {domain} domain",
        f'Entity "{site}" v1.{i % 10}.0 @replaces "Depot_{i}" v0.9.0 in {domain}',
        f'Resource "{resource}" {rng.choice(UNITS)} in {domain}',
        f'Flow "{resource}" @cadence "daily" @limits {{"max": 10, "strict": true}} from "{site}" to "{other}" quantity {rng.randrange(1, 900)}.{rng.randrange(10, 99)}',
        f"Policy limit_{i} per Constraint Obligation priority {rng.randrange(1, 9)} @rationale \"Capacity of {site}\" "
        f"@tags [\"capacity\", \"{domain}\"] v1.0.0 as: {expression(rng)}",
    ]
    choice = i % 9
    if choice == 0:
        out.append(f'Instance order_{i} of "{site}" {{ qty: {rng.randrange(100)}, status: "open", weight: 12.5 "kg" }}')
    elif choice == 1:
        out.append(f'Metric "throughput_{i}" as: sum(f in flows: f.quantity) @refresh_interval 5 "minutes" '
                   f'@threshold {rng.randrange(100, 999)} @severity "warning" @window 1 "day"')
    elif choice == 2:
        out.append(f'Role "Operator_{i}" in {domain}')
        out.append(f'Relation "operates_{i}" subject: "Operator_{i}" predicate: "operates" object: "{site}" via: flow "{resource}"')
    elif choice == 3:
        out.append(f'Pattern "code_{i}" matches "^[A-Z]{{3}}-[0-9]+$"')
    elif choice == 4:
        out.append(f'ConceptChange "rename_{i}" @from_version v1.0.0 @to_version v2.0.0 '
                   f"@migration_policy automatic @breaking_change false")
    elif choice == 5:
        out.append(f'Mapping "to_calm_{i}" for calm {{\n    Entity "{site}" -> node {{ node_type: "service", '
                   f'meta: {{"tier": "gold"}} }}\n}}')
    elif choice == 6:
        out.append(f'Projection "proto_{i}" for protobuf {{\n    Resource "{resource}" {{ message: "{resource}Msg", '
                   f'fields: {{ "quantity" -> "qty" }} }}\n}}')
    elif choice == 7:
        out.append(f'Dimension "Mass_{i}"')
        out.append(f'Unit "kg_{i}" of "Mass_{i}" factor 1.000 base "kg"')
    else:
        out.append(f'export Entity "Hub_{i}" in {domain}')
        out.append('Policy multiline_' + str(i) + ' as: note = """a text\nover two "lines" """')
    return out


HEADER = """@namespace "bench.model"
@version "1.0.0"
@owner "platform-team"
import { Warehouse as WH, Truck, } from "fleet"
import * as core from "core"

"""


def generate(target_bytes: int, seed: int) -> str:
    rng = random.Random(seed)
    parts = [HEADER]
    size = len(HEADER.encode())
    i = 0
    while size < target_bytes:
        block = "\n".join(declarations(rng, i)) + "\n\n"
        parts.append(block)
        size += len(block.encode())
        i += 1
    return "".join(parts)


def parse_size(text: str) -> int:
    text = text.strip().upper()
    for suffix, factor in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10), ("B", 1)):
        if text.endswith(suffix):
            return int(float(text[: -len(suffix)]) * factor)
    return int(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("size", help="target size, e.g. 100KB, 10MB")
    parser.add_argument("-o", "--output", help="output file (default: standard output)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    text = generate(parse_size(args.size), args.seed)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
