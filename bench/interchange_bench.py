"""CALM export and import, and the proto3 projection, over generated graphs.

Usage: python bench/interchange_bench.py [entities] [flows]   (default 100000 100000)

Prints one row per operation: size, best time of three runs, throughput in MB/s of CALM
JSON (or proto text), and the peak resident memory of the process so far. Run with the
release build on PYTHONPATH. Target: at least 50 MB/s each way, time linear in size.
"""

import os
import resource
import sys
import time

from kiv_dsl import Entity, Flow, Graph, Resource


def build_graph(entity_count, flow_count):
    graph = Graph()
    ids = []
    for i in range(entity_count):
        entity = Entity(f"Entity{i}", "bench" if i % 2 else None)
        entity.set_attribute("index", i)
        entity.set_attribute("tags", ["a", "b"])
        graph.add_entity(entity)
        ids.append(entity.id)
    resources = []
    for i in range(10):
        item = Resource(f"Resource{i}", "kg")
        graph.add_resource(item)
        resources.append(item.id)
    for i in range(flow_count):
        graph.add_flow(Flow(resources[i % 10], ids[i % entity_count], ids[(i * 7 + 1) % entity_count], i + 0.25))
    return graph


def best_of(runs, operation):
    best = None
    result = None
    for _ in range(runs):
        result = None  # the previous result is freed outside the timed span
        start = time.perf_counter()
        result = operation()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    entities = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    flows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    os.environ["SOURCE_DATE_EPOCH"] = "0"
    graph = build_graph(entities, flows)
    print(f"{'operation':<16}{'entities':>10}{'flows':>10}{'seconds':>10}{'MB':>10}{'MB/s':>10}{'peak MB':>10}")

    def row(name, seconds, size):
        megabytes = size / 1e6
        print(f"{name:<16}{entities:>10}{flows:>10}{seconds:>10.3f}{megabytes:>10.1f}"
              f"{megabytes / seconds:>10.1f}{peak_mb():>10.0f}")

    seconds, text = best_of(3, graph.export_calm)
    size = len(text.encode())
    row("export_calm", seconds, size)
    seconds, _ = best_of(3, lambda: Graph.import_calm(text))
    row("import_calm", seconds, size)
    seconds, proto = best_of(3, lambda: graph.export_protobuf("bench.v1", include_services=True))
    row("export_protobuf", seconds, len(proto.encode()))


if __name__ == "__main__":
    main()
