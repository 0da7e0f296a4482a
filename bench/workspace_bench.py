"""Benchmark of workspaces: loading many files against parsing the same text as one, and
re-checking after an edit.

The model of gen_lower_model.py is cut into files along its lines (every declaration is
one line), each file with the model's namespace header, so the workspace's graph is the
graph of the single text. Each measurement runs in a fresh process so that its peak
memory is its own.

- load: Workspace.load of a folder of FILES files against Graph.parse of their text as
  one, at a total of about MB megabytes; throughput (MB/s of source, CPU time, best of
  three) and the growth of peak resident memory per source byte.
- edit: an in-memory workspace of 200 files (5 MB and 20 MB in all); one file of about
  100 KB changes (a quantity of one flow), and `with_sources` re-checks: the best
  wall-clock time of ten edits.

    python bench/workspace_bench.py [--files 1000] [--mb 100] [--edit-mb 5 20]
"""

import argparse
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

MB_PER_SCALE = 12.1  # source megabytes of gen_lower_model at scale 1
HEADER = '@namespace "bench.lower"\n'


def split_model(text, files):
    """The model as `files` texts of about equal size; units and dimensions stay in the first."""
    head, _, body = text.partition('Resource "')
    lines = ('Resource "' + body).splitlines(keepends=True)
    per_file = max(1, len(lines) // files)
    parts = []
    for index in range(files):
        chunk = lines[index * per_file:(index + 1) * per_file if index < files - 1 else len(lines)]
        parts.append((head if index == 0 else HEADER) + "".join(chunk))
    return parts


def cpu_time():
    times = os.times()
    return times.user + times.system


def child_load(folder, single_path, mode):
    from kiv_dsl import Graph, Workspace

    baseline = status_kib("VmRSS")
    best = None
    for _ in range(3):
        start = cpu_time()
        if mode == "workspace":
            workspace = Workspace.load(folder)
            assert workspace.ok, workspace.diagnostics[:3]
            result = workspace.graph
        else:
            with open(single_path, encoding="utf-8") as source:
                result = Graph.parse(source.read())
        elapsed = cpu_time() - start
        best = elapsed if best is None else min(best, elapsed)
        counts = (result.entity_count(), result.flow_count())
        del result
        if mode == "workspace":
            del workspace
    print(json.dumps({"seconds": best, "peak_kib": status_kib("VmHWM") - baseline, "counts": counts}))


def child_edit(texts_path):
    from kiv_dsl import Workspace

    with open(texts_path, encoding="utf-8") as f:
        texts = json.load(f)
    workspace = Workspace.from_sources(texts)
    assert workspace.ok, workspace.diagnostics[:3]
    paths = sorted(texts)
    target = paths[len(paths) // 2]
    original = texts[target]
    best = None
    for attempt in range(10):
        changed = original.replace("quantity ", f"quantity {attempt + 1}", 1)
        start = time.perf_counter()
        edited = workspace.with_sources({target: changed})
        elapsed = time.perf_counter() - start
        assert edited.ok
        best = elapsed if best is None else min(best, elapsed)
    print(json.dumps({"seconds": best, "file_bytes": len(original.encode())}))


def run_child(*arguments):
    output = subprocess.run([sys.executable, __file__, "--child", *arguments], check=True, stdout=subprocess.PIPE,
                            text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--mb", type=float, default=100.0)
    parser.add_argument("--edit-mb", type=float, nargs="*", default=[5.0, 20.0])
    parser.add_argument("--child", nargs="+")
    options = parser.parse_args()
    if options.child:
        if options.child[0] == "load":
            child_load(*options.child[1:])
        else:
            child_edit(*options.child[1:])
        return

    with tempfile.TemporaryDirectory() as directory:
        text = generate(options.mb / MB_PER_SCALE, 7)
        size = len(text.encode())
        folder = os.path.join(directory, "model")
        os.mkdir(folder)
        parts = split_model(text, options.files)
        for index, part in enumerate(parts):
            with open(os.path.join(folder, f"part_{index:05d}.kiv"), "w", encoding="utf-8") as f:
                f.write(part)
        single = os.path.join(directory, "single.kiv")
        with open(single, "w", encoding="utf-8") as f:
            f.write(text)
        total = size
        one = run_child("load", folder, single, "single")
        many = run_child("load", folder, single, "workspace")
        assert one["counts"] == many["counts"], (one["counts"], many["counts"])
        print(f"{'operation':<34}{'MB':>8}{'cpu (s)':>10}{'MB/s':>9}{'B/byte':>9}")
        for label, figures in (("Graph.parse, one text", one), (f"Workspace.load, {options.files} files", many)):
            print(f"{label:<34}{total / 1e6:8.1f}{figures['seconds']:10.3f}{total / 1e6 / figures['seconds']:9.1f}"
                  f"{figures['peak_kib'] * 1024 / total:9.1f}")
        print(f"workspace throughput / single parse: {one['seconds'] / many['seconds']:.2f}")
        del text, size

        for megabytes in options.edit_mb:
            parts = split_model(generate(megabytes / MB_PER_SCALE, 11), 200)
            texts_path = os.path.join(directory, f"edit_{megabytes}.json")
            with open(texts_path, "w", encoding="utf-8") as f:
                json.dump({f"part_{i:03d}.kiv": part for i, part in enumerate(parts)}, f)
            figures = run_child("edit", texts_path)
            print(f"re-check after one {figures['file_bytes'] / 1e3:.0f} KB file changed, 200 files, "
                  f"{megabytes:g} MB: {figures['seconds'] * 1000:.1f} ms")


if __name__ == "__main__":
    main()
