"""Benchmark of building and reading a Graph from Python.

Adds SIZE entities, resources and flows through the Python classes and reads them back
with the get_*/has_*/find_*/flows_*/all_* methods. Prints one row per operation: the
operation, the number of calls (or items), the wall-clock and CPU time, the calls (items)
per second of CPU time (steadier than wall-clock time on a shared machine), and the
process's peak resident memory so far. Memory of the graph itself is measured as the
growth of resident memory (VmRSS), since the records live in C++ and tracemalloc does
not see them.

    python bench/graph_bench.py [SIZE]      (default 100000)
"""

import gc
import sys
import time

from kiv_dsl import Entity, Flow, Graph, Resource
from process_memory import status_kib


class Table:
    def __init__(self):
        self.rows = []

    def measure(self, operation, calls, run):
        start, start_cpu = time.perf_counter(), time.process_time()
        result = run()
        elapsed, cpu = time.perf_counter() - start, time.process_time() - start_cpu
        self.rows.append((operation, calls, elapsed, cpu, calls / max(cpu, 1e-9), status_kib("VmHWM") / 1024))
        return result

    def print(self):
        header = (f"{'operation':<30}{'size':>9}{'time (s)':>10}{'cpu (s)':>9}{'calls/s (cpu)':>15}"
                  f"{'peak RSS (MiB)':>16}")
        print(header)
        print("-" * len(header))
        for operation, calls, elapsed, cpu, rate, peak in self.rows:
            print(f"{operation:<30}{calls:>9}{elapsed:>10.3f}{cpu:>9.3f}{rate:>15,.0f}{peak:>16.1f}")


def build(table, size):
    graph = Graph()

    def add_entities():
        for index in range(size):
            graph.add_entity(Entity(f"Entity{index}", "bench"))

    def add_resources():
        for index in range(size):
            graph.add_resource(Resource(f"Resource{index}", "kg", "bench"))

    table.measure("Entity() + add_entity", size, add_entities)
    table.measure("Resource() + add_resource", size, add_resources)
    entity_ids = [entity.id for entity in graph.all_entities()]
    resource_ids = [resource.id for resource in graph.all_resources()]

    def add_flows():
        for index in range(size):
            flow = Flow(resource_ids[index], entity_ids[index], entity_ids[(index * 7 + 1) % size], 1.5)
            graph.add_flow(flow)

    table.measure("Flow() + add_flow", size, add_flows)
    return graph, entity_ids


def read_back(table, graph, entity_ids):
    size = len(entity_ids)
    names = [f"Entity{index}" for index in range(size)]
    table.measure("has_entity", size, lambda: [graph.has_entity(i) for i in entity_ids])
    table.measure("get_entity", size, lambda: [graph.get_entity(i) for i in entity_ids])
    table.measure("find_entity_by_name", size, lambda: [graph.find_entity_by_name(n) for n in names])
    table.measure("flows_from", size, lambda: [graph.flows_from(i) for i in entity_ids])
    table.measure("entity_count", size, lambda: [graph.entity_count() for _ in entity_ids])
    table.measure("all_entities (items)", size, graph.all_entities)
    table.measure("all_flows (items)", size, graph.all_flows)
    entity = graph.get_entity(entity_ids[0])
    table.measure("Entity.name", size, lambda: [entity.name for _ in entity_ids])


def memory_per_entity(size):
    """Resident memory added per stored entity, with no Python object kept alive."""
    gc.collect()
    before = status_kib("VmRSS")
    graph = Graph()
    for index in range(size):
        graph.add_entity(Entity(f"Entity{index}", "bench"))
    gc.collect()
    grown = status_kib("VmRSS") - before
    del graph
    return grown * 1024 / size


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    bytes_per_entity = memory_per_entity(size)
    table = Table()
    graph, entity_ids = build(table, size)
    read_back(table, graph, entity_ids)
    table.print()
    print()
    print(f"resident memory per stored entity (graph of {size} entities): {bytes_per_entity:.0f} bytes")


if __name__ == "__main__":
    main()
