"""Benchmark of Graph.parse_to_ast_json: source text to the syntax tree's JSON text.

Generates models of a few sizes with bench/gen_model.py (every declaration kind, realistic
expressions) and runs each size in a fresh process, so that each peak belongs to its size.
Prints one row per size: the source size, the best wall-clock and CPU time of REPEAT runs,
the throughput in MB of source per second (wall and CPU), the JSON text's size relative to
the source, and the peak resident memory above the process's baseline (which holds the
source text and the interpreter) per byte of source. The result string is dropped before
the next run.

    python bench/ast_bench.py [SIZE ...] [--repeat N]     (default 1MB 10MB 50MB, 3 runs)
"""

import argparse
import gc
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_model  # noqa: E402
from process_memory import status_kib  # noqa: E402


def measure_one(path, repeat):
    """Runs inside the child process; prints one line of results."""
    from kiv_dsl import Graph

    with open(path, encoding="utf-8") as f:
        source = f.read()
    source_bytes = len(source.encode())
    Graph.parse_to_ast_json("")  # loads the module's lazily built parts
    gc.collect()
    baseline_kib = status_kib("VmRSS")
    best_wall = best_cpu = float("inf")
    output_bytes = 0
    for _ in range(repeat):
        start, start_cpu = time.perf_counter(), time.process_time()
        text = Graph.parse_to_ast_json(source)
        wall, cpu = time.perf_counter() - start, time.process_time() - start_cpu
        best_wall, best_cpu = min(best_wall, wall), min(best_cpu, cpu)
        output_bytes = len(text)
        del text
    peak_growth = (status_kib("VmHWM") - baseline_kib) * 1024
    print(source_bytes, best_wall, best_cpu, output_bytes, peak_growth)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sizes", nargs="*", default=["1MB", "10MB", "50MB"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        measure_one(args.child, args.repeat)
        return 0

    header = (f"{'size':>8}{'source MB':>11}{'wall (s)':>10}{'cpu (s)':>9}{'MB/s wall':>11}{'MB/s cpu':>10}"
              f"{'json/source':>13}{'peak/source':>13}")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as directory:
        for size in args.sizes:
            path = os.path.join(directory, f"model_{size}.kiv")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(gen_model.generate(gen_model.parse_size(size), seed=7))
            result = subprocess.run([sys.executable, __file__, "--child", path, "--repeat", str(args.repeat)],
                                    check=True, capture_output=True, text=True)
            source_bytes, wall, cpu, output_bytes, peak = (float(x) for x in result.stdout.split())
            megabytes = source_bytes / 1e6
            print(f"{size:>8}{megabytes:>11.1f}{wall:>10.3f}{cpu:>9.3f}{megabytes / wall:>11.1f}"
                  f"{megabytes / cpu:>10.1f}{output_bytes / source_bytes:>13.2f}{peak / source_bytes:>13.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
