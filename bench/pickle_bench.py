"""Benchmark of graphs that travel: pickle (the binary form) against CALM, the text form.

A graph of FLOWS flows (default 1,000,000) between 1,000 entities and 10 resources, with
a policy, parsed from a model, is written and read back both ways:
pickle.dumps / pickle.loads against Graph.export_calm / Graph.import_calm, and copied
with copy.copy. Each row gives the best wall-clock time of REPEAT runs, the size of what
was written, the throughput in flows per second, and the process's peak resident memory
so far. The pickled form must be at least as fast to write and read back as CALM and
smaller.

    python bench/pickle_bench.py [--flows 1000000] [--repeat 3]
"""

import argparse
import copy
import os
import pickle
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from process_memory import status_kib  # noqa: E402

from kiv_dsl import Graph  # noqa: E402


def build_graph(flows):
    lines = [f'Entity "Site {i}" in estate' for i in range(1000)]
    lines += [f'Resource "Good {i}" kg in estate' for i in range(10)]
    lines += [f'Flow "Good {i % 10}" from "Site {(i * 7) % 1000}" to "Site {(i * 13 + 1) % 1000}" quantity {i % 997}.5'
              for i in range(flows)]
    lines.append("Policy bounded per Constraint Obligation priority 1 as: forall f in flows: (f.quantity < 1000)")
    return Graph.parse("\n".join(lines) + "\n")


def best(work, repeat):
    result, fastest = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = work()
        elapsed = time.perf_counter() - start
        fastest = elapsed if fastest is None else min(fastest, elapsed)
    return result, fastest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()
    os.environ.setdefault("SOURCE_DATE_EPOCH", "0")

    start = time.perf_counter()
    graph = build_graph(options.flows)
    print(f"graph of {graph.flow_count():,} flows, {graph.entity_count():,} entities built in "
          f"{time.perf_counter() - start:.1f} s; load average {os.getloadavg()[0]:.2f}")
    flows = graph.flow_count()

    rows = []
    data, dumped = best(lambda: pickle.dumps(graph, protocol=pickle.HIGHEST_PROTOCOL), options.repeat)
    rows.append(("pickle.dumps", dumped, len(data)))
    again, loaded = best(lambda: pickle.loads(data), options.repeat)
    assert again.flow_count() == flows and again.export_calm() == graph.export_calm()
    rows.append(("pickle.loads", loaded, len(data)))
    del again
    text, exported = best(graph.export_calm, options.repeat)
    calm_bytes = len(text.encode())
    rows.append(("Graph.export_calm", exported, calm_bytes))
    imported_graph, imported = best(lambda: Graph.import_calm(text), options.repeat)
    assert imported_graph.flow_count() == flows
    rows.append(("Graph.import_calm", imported, calm_bytes))
    del imported_graph, text
    _, copied = best(lambda: copy.copy(graph), options.repeat)
    rows.append(("copy.copy", copied, 0))

    print(f"{'operation':<22}{'seconds':>9}{'flows/s':>14}{'bytes':>15}{'bytes/flow':>12}{'peak MB':>9}")
    for label, seconds, size in rows:
        print(f"{label:<22}{seconds:>9.3f}{flows / seconds:>14,.0f}{size:>15,}{size / flows:>12.1f}"
              f"{status_kib('VmHWM') / 1024:>9.0f}")
    round_trip_pickle, round_trip_calm = dumped + loaded, exported + imported
    print(f"round trip: pickle {round_trip_pickle:.3f} s, CALM {round_trip_calm:.3f} s "
          f"({round_trip_calm / round_trip_pickle:.1f}x faster); size {len(data) / calm_bytes:.2f} of CALM's")


if __name__ == "__main__":
    main()
