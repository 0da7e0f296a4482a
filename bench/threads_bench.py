"""Benchmark of work spread over threads: the same work done on one thread, then on
THREADS threads (default 2), and the ratio of their throughputs.

- parse: THREADS models of about MB megabytes each (gen_lower_model.py), parsed one after the
  other on one thread, then one per thread at once (Graph.parse releases the GIL).
- evaluate: THREADS graphs of FLOWS flows each with four policies (a ForAll, a sum, a
  filtered count, a group-by); Graph.evaluate_policies on each graph in turn, then one
  graph per thread at once.
- workspace: Workspace.load of a folder of FILES files (gen_lower_model.py cut along its
  lines, as workspace_bench.py does) with jobs=1, then with jobs=THREADS.

Each row gives the best wall-clock time of REPEAT runs for one thread and for THREADS,
the speedup (how many times the one-thread time the threaded run takes), the CPU time of
the threaded run over its wall-clock time (how many cores it kept busy), and the peak
resident memory of the process. The target is a speedup of at least 1.8 on 2 idle cores;
on a busy machine the CPU column shows how much of the second core the run obtained.

    python bench/threads_bench.py [--threads 2] [--mb 10] [--flows 200000] [--files 1000] [--repeat 3]
"""

import argparse
import json
import os
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen_lower_model import generate as generate_lower_model  # noqa: E402
from process_memory import status_kib  # noqa: E402
from workspace_bench import MB_PER_SCALE, split_model  # noqa: E402

from kiv_dsl import Graph, Workspace  # noqa: E402


def cpu_time():
    times = os.times()
    return times.user + times.system


def timed(work, repeat):
    """The best wall-clock time of `repeat` runs of `work()`, and the CPU time of that run."""
    best = None
    for _ in range(repeat):
        cpu, start = cpu_time(), time.perf_counter()
        work()
        wall, used = time.perf_counter() - start, cpu_time() - cpu
        if best is None or wall < best[0]:
            best = (wall, used)
    return best


def on_threads(tasks):
    """Runs every task on its own thread, all at once; the first failure is raised."""
    failures = []

    def run(task):
        try:
            task()
        except BaseException as error:  # noqa: BLE001 (reported to the caller)
            failures.append(error)

    threads = [threading.Thread(target=run, args=(task,)) for task in tasks]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def in_turn(tasks):
    for task in tasks:
        task()


def policy(name, expression):
    return json.dumps({
        "id": str(uuid.uuid5(uuid.NAMESPACE_URL, name)), "name": name, "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def member(name):
    return {"MemberAccess": {"object": "f", "member": name}}


FLOWS = {"Variable": "flows"}
POLICIES = [
    {"Quantifier": {"quantifier": "ForAll", "variable": "f", "collection": FLOWS,
                    "condition": binary("GreaterThanOrEqual", member("quantity"), {"Literal": 0})}},
    binary("GreaterThan", {"Aggregation": {"function": "Sum", "collection": FLOWS, "field": "quantity"}},
           {"Literal": 0}),
    binary("GreaterThan", {"Aggregation": {
        "function": "Count", "collection": FLOWS,
        "filter": binary("GreaterThan", {"Variable": "flow.quantity"}, {"Literal": 50})}}, {"Literal": 0}),
    {"GroupBy": {"variable": "f", "collection": FLOWS, "key": member("resource"),
                 "condition": binary("GreaterThan", {"Aggregation": {"function": "Count",
                                                                     "collection": {"Variable": "f"}}},
                                     {"Literal": 0})}},
]


def flows_graph(flows, seed):
    lines = [f'Entity "E{i}"' for i in range(100)] + [f'Resource "R{i}" kg' for i in range(10)]
    lines += [f'Flow "R{i % 10}" from "E{(i * 7 + seed) % 100}" to "E{(i * 13 + 1) % 100}" quantity {i % 97}'
              for i in range(flows)]
    graph = Graph.parse("\n".join(lines) + "\n")
    for number, expression in enumerate(POLICIES):
        graph.add_policy(policy(f"bench{number}", expression))
    return graph


def row(label, size, one, many, threads):
    speedup = one[0] / many[0]
    print(f"{label:<42}{size:>14}{one[0]:>9.3f}{many[0]:>9.3f}{speedup:>9.2f}{many[1] / many[0]:>8.2f}"
          f"{status_kib('VmHWM') / 1024:>9.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--mb", type=float, default=10.0)
    parser.add_argument("--flows", type=int, default=200_000)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--workspace-mb", type=float, default=20.0)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", choices=["parse", "evaluate", "workspace"], action="append")
    options = parser.parse_args()
    threads, repeat = options.threads, options.repeat
    chosen = set(options.only or ["parse", "evaluate", "workspace"])

    print(f"{os.cpu_count()} processors, {len(os.sched_getaffinity(0))} available, "
          f"load average {os.getloadavg()[0]:.2f}")
    print(f"{'operation':<42}{'size':>14}{'1 thr s':>9}{f'{threads} thr s':>9}{'speedup':>9}{'cores':>8}"
          f"{'peak MB':>9}")

    if "parse" in chosen:
        models = [generate_lower_model(options.mb / MB_PER_SCALE, seed) for seed in range(threads)]
        megabytes = sum(len(m.encode()) for m in models) / 1e6
        work = [lambda model=model: Graph.parse(model) for model in models]
        one = timed(lambda: in_turn(work), repeat)
        many = timed(lambda: on_threads(work), repeat)
        row(f"Graph.parse, {threads} models", f"{megabytes:.1f} MB", one, many, threads)
        del models, work

    if "evaluate" in chosen:
        graphs = [flows_graph(options.flows, seed) for seed in range(threads)]
        expected = [[o["result"].is_satisfied_tristate for o in g.evaluate_policies()] for g in graphs]
        assert all(e == [True] * len(POLICIES) for e in expected), expected
        work = [graph.evaluate_policies for graph in graphs]
        one = timed(lambda: in_turn(work), repeat)
        many = timed(lambda: on_threads(work), repeat)
        row(f"Graph.evaluate_policies, {threads} graphs", f"{threads}x{options.flows} flows", one, many, threads)
        del graphs, work

    if "workspace" in chosen:
        with tempfile.TemporaryDirectory() as folder:
            parts = split_model(generate_lower_model(options.workspace_mb / MB_PER_SCALE, 7), options.files)
            for index, part in enumerate(parts):
                with open(os.path.join(folder, f"part_{index:05d}.kiv"), "w", encoding="utf-8") as f:
                    f.write(part)
            megabytes = sum(len(p.encode()) for p in parts) / 1e6
            del parts

            def load(jobs):
                workspace = Workspace.load(folder, jobs=jobs)
                assert workspace.ok, workspace.diagnostics[:3]

            one = timed(lambda: load(1), repeat)
            many = timed(lambda: load(threads), repeat)
            row(f"Workspace.load, {options.files} files, jobs={threads}", f"{megabytes:.1f} MB", one, many, threads)


if __name__ == "__main__":
    main()
