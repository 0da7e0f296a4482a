"""Benchmark of Graph.parse end to end: source text to a populated graph.

Generates consistent models with gen_lower_model.py at several scales (scale 1 = 100,000
entities, 100,000 flows, 10,000 policies) and parses each in a fresh process, so each
peak belongs to its size. Prints one row per scale: source size, declarations, the best
wall-clock and CPU time of several runs, the throughput of both in MB/s of source (CPU
time is steadier on a shared machine), and the growth of peak resident memory during the
first parse (the records live in C++, so tracemalloc does not see them), in MiB and per
source byte. Time per byte should stay flat across scales.

    python bench/lower_bench.py [SCALE ...]      (default 0.1 0.3 1.0)
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen_lower_model import generate  # noqa: E402
from process_memory import status_kib  # noqa: E402

RUNS = 3


def measure(path):
    """Runs in the child process: parse the model at `path` and report the figures."""
    from kiv_dsl import Graph

    with open(path, encoding="utf-8") as source_file:
        source = source_file.read()
    size = len(source.encode("utf-8"))
    baseline = status_kib("VmRSS")
    graph = Graph.parse(source)
    peak = status_kib("VmHWM")
    counts = (graph.entity_count(), graph.flow_count())
    del graph
    best_wall = best_cpu = float("inf")
    for _ in range(RUNS):
        start, start_cpu = time.perf_counter(), time.process_time()
        graph = Graph.parse(source)
        best_wall = min(best_wall, time.perf_counter() - start)
        best_cpu = min(best_cpu, time.process_time() - start_cpu)
        del graph
    print(json.dumps({"bytes": size, "declarations": source.count("\n"), "entities": counts[0],
                      "flows": counts[1], "wall": best_wall, "cpu": best_cpu,
                      "peak_growth_kib": max(peak - baseline, 0)}))


def main(scales):
    header = (f"{'scale':>6}{'MB':>8}{'entities':>10}{'flows':>9}{'wall (s)':>10}{'MB/s':>8}{'cpu (s)':>9}"
              f"{'MB/s cpu':>10}{'peak +MiB':>11}{'B/byte':>8}")
    print(header)
    print("-" * len(header))
    for scale in scales:
        with tempfile.NamedTemporaryFile("w", suffix=".kiv", encoding="utf-8", delete=False) as model:
            model.write(generate(scale, 7))
        try:
            child = subprocess.run([sys.executable, __file__, "--measure", model.name], check=True,
                                   capture_output=True, text=True)
        finally:
            os.unlink(model.name)
        row = json.loads(child.stdout)
        megabytes = row["bytes"] / 1e6
        growth = row["peak_growth_kib"] * 1024
        print(f"{scale:>6}{megabytes:>8.1f}{row['entities']:>10}{row['flows']:>9}{row['wall']:>10.3f}"
              f"{megabytes / row['wall']:>8.1f}{row['cpu']:>9.3f}{megabytes / row['cpu']:>10.1f}"
              f"{growth / 2**20:>11.1f}{growth / row['bytes']:>8.1f}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--measure":
        measure(sys.argv[2])
    else:
        main([float(arg) for arg in sys.argv[1:]] or [0.1, 0.3, 1.0])
