"""Benchmark of format_source: source text to its canonical layout.

Generates models of a few sizes with bench/gen_model.py (every declaration kind, comments,
realistic expressions) and formats each in a fresh process, so that each peak memory
belongs to its size. Prints one row per size: source size, best wall-clock and CPU time of
REPEAT runs, throughput in MB of source per second (wall and CPU), and the peak resident
memory above the process's baseline per byte of source.

    python bench/format_bench.py [SIZE ...] [--repeat N]     (default 2MB 20MB, 3 runs)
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
    from kiv_dsl import check_format, format_source

    with open(path, encoding="utf-8") as f:
        source = f.read()
    format_source("")
    gc.collect()
    baseline_kib = status_kib("VmRSS")
    best_wall = best_cpu = float("inf")
    for _ in range(repeat):
        start, start_cpu = time.perf_counter(), time.process_time()
        text = format_source(source)
        wall, cpu = time.perf_counter() - start, time.process_time() - start_cpu
        best_wall, best_cpu = min(best_wall, wall), min(best_cpu, cpu)
    assert check_format(text), "formatted output is not stable"
    del text
    peak_growth = (status_kib("VmHWM") - baseline_kib) * 1024
    print(len(source.encode()), best_wall, best_cpu, peak_growth)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sizes", nargs="*", default=["2MB", "20MB"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        measure_one(args.child, args.repeat)
        return
    print(f"{'operation':<16}{'size (MB)':>10}{'wall (s)':>10}{'cpu (s)':>10}{'MB/s wall':>11}"
          f"{'MB/s cpu':>10}{'peak B/B':>10}")
    with tempfile.TemporaryDirectory() as directory:
        for size in args.sizes:
            path = os.path.join(directory, f"model_{size}.kiv")
            with open(path, "w", encoding="utf-8") as f:
                f.write(gen_model.generate(gen_model.parse_size(size), seed=7))
            result = subprocess.run([sys.executable, __file__, "--child", path, "--repeat", str(args.repeat)],
                                    check=True, capture_output=True, text=True)
            source_bytes, wall, cpu, peak = (float(v) for v in result.stdout.split())
            megabytes = source_bytes / 1e6
            print(f"{'format_source':<16}{megabytes:>10.1f}{wall:>10.3f}{cpu:>10.3f}{megabytes / wall:>11.1f}"
                  f"{megabytes / cpu:>10.1f}{peak / source_bytes:>10.1f}")
    print("Target: at least 20 MB/s of source, linear in size.")


if __name__ == "__main__":
    main()
