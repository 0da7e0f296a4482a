"""Benchmark of policy evaluation over flows, end to end from Graph.evaluate_policy.

For each SIZE (number of flows) a graph of 100 entities, 10 resources and SIZE flows is
built through the Python classes, then four policies are evaluated, each in both logic
modes: a ForAll with a comparison, a SUM over a field, a COUNT with a filter and a
group-by of the flows by resource. Prints one row per policy and mode: the size, the
wall-clock and CPU time of one evaluate_policy call (best of REPEAT), the flows per second
of CPU time, the outcome, and the growth of peak resident memory (VmHWM) over the graph
itself during the evaluations. The ForAll row over 1,000,000 flows is the check that a
million-item chain evaluates; its outcome must be "satisfied".

    python bench/policy_bench.py [SIZE ...]      (default 10000 100000 1000000)
"""

import json
import sys
import time
import uuid

from kiv_dsl import Entity, Flow, Graph, Resource
from process_memory import status_kib


def policy(expression):
    return json.dumps({
        "id": str(uuid.uuid4()), "name": "bench", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


FLOWS = {"Variable": "flows"}

POLICIES = {
    "forall quantity >= 0": {"Quantifier": {
        "quantifier": "ForAll", "variable": "f", "collection": FLOWS,
        "condition": binary("GreaterThanOrEqual", {"Variable": "f.quantity"}, {"Literal": 0})}},
    "sum(quantity) > 0": binary("GreaterThan", {"Aggregation": {
        "function": "Sum", "collection": FLOWS, "field": "quantity"}}, {"Literal": 0}),
    "count(quantity > 50) > 0": binary("GreaterThan", {"Aggregation": {
        "function": "Count", "collection": FLOWS,
        "filter": binary("GreaterThan", {"Variable": "flow.quantity"}, {"Literal": 50})}}, {"Literal": 0}),
    "group_by resource: count > 0": {"GroupBy": {
        "variable": "f", "collection": FLOWS, "key": {"Variable": "f.resource"},
        "condition": binary("GreaterThan", {"Aggregation": {"function": "Count", "collection": {"Variable": "f"}}},
                            {"Literal": 0})}},
}

# The forms a parsed model gives (member access, comprehensions), as Graph.parse builds them
# from `forall f in flows: (f.quantity >= 0)`, `count(f in flows where f.quantity > 50: f) > 0`,
# `sum(f in flows where f.quantity > 50: f.quantity) > 0` and
# `group_by(f in flows: f.resource) { count(x in f: x) > 0 }`.
def member(name):
    return {"MemberAccess": {"object": "f", "member": name}}


def comprehension(function, variable, collection, predicate, projection):
    return {"AggregationComprehension": {
        "function": function, "variable": variable, "collection": collection, "window": None,
        "predicate": predicate, "projection": projection, "target_unit": None}}


KEPT = binary("GreaterThan", member("quantity"), {"Literal": 50})
POLICIES.update({
    "forall f.quantity >= 0": {"Quantifier": {
        "quantifier": "ForAll", "variable": "f", "collection": FLOWS,
        "condition": binary("GreaterThanOrEqual", member("quantity"), {"Literal": 0})}},
    "count(f where ..: f) > 0": binary(
        "GreaterThan", comprehension("Count", "f", FLOWS, KEPT, {"Variable": "f"}), {"Literal": 0}),
    "sum(f where ..: f.quantity) > 0": binary(
        "GreaterThan", comprehension("Sum", "f", FLOWS, KEPT, member("quantity")), {"Literal": 0}),
    "group_by(f: f.resource) count(x: x)": {"GroupBy": {
        "variable": "f", "collection": FLOWS, "key": member("resource"),
        "condition": binary("GreaterThan", comprehension("Count", "x", {"Variable": "f"}, {"Literal": True},
                                                         {"Variable": "x"}), {"Literal": 0})}},
})


def build_graph(size):
    graph = Graph()
    entities = [Entity(f"E{index}") for index in range(100)]
    resources = [Resource(f"R{index}", "kg") for index in range(10)]
    for record in entities:
        graph.add_entity(record)
    for record in resources:
        graph.add_resource(record)
    entity_ids = [entity.id for entity in entities]
    resource_ids = [resource.id for resource in resources]
    for index in range(size):
        graph.add_flow(Flow(resource_ids[index % 10], entity_ids[index % 100], entity_ids[(index * 7 + 1) % 100],
                            float(index % 100)))
    return graph


def main(sizes):
    header = (f"{'policy':<36}{'mode':>6}{'flows':>10}{'time (s)':>10}{'cpu (s)':>9}{'flows/s (cpu)':>15}"
              f"{'outcome':>10}{'peak growth (MiB)':>19}")
    print(header)
    print("-" * len(header))
    for size in sizes:
        graph = build_graph(size)
        for name, expression in POLICIES.items():
            text = policy(expression)
            for three_valued in (True, False):
                graph.set_evaluation_mode(three_valued)
                repeat = 3 if size <= 100_000 else 1
                base_peak = status_kib("VmHWM")
                best = None
                for _ in range(repeat):
                    start, start_cpu = time.perf_counter(), time.process_time()
                    result = graph.evaluate_policy(text)
                    timing = (time.perf_counter() - start, time.process_time() - start_cpu)
                    best = timing if best is None or timing[1] < best[1] else best
                outcome = "satisfied" if result.is_satisfied else "violated"
                growth = (status_kib("VmHWM") - base_peak) / 1024
                print(f"{name:<36}{'3VL' if three_valued else '2VL':>6}{size:>10}{best[0]:>10.3f}{best[1]:>9.3f}"
                      f"{size / max(best[1], 1e-9):>15,.0f}{outcome:>10}{growth:>19.1f}")
        del graph


if __name__ == "__main__":
    main([int(arg) for arg in sys.argv[1:]] or [10_000, 100_000, 1_000_000])
