"""Many threads: a graph, an authority environment or a workspace shared by several threads
gives what serial use gives; a call that finds an object busy in another thread waits for
it instead of failing; heavy calls let other threads run; Ctrl-C still ends a call that
runs without the GIL; and a mix of everything from many threads never deadlocks."""

import json
import os
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from cli_support import kiv, write
from interrupt_support import NESTED_QUANTIFIERS, interrupt_when_ready
from policy_json import binary, lit, member, policy, quantifier, var
from kiv_dsl import AuthorityEnvironment, Entity, Flow, Graph, Resource, Workspace, check_format, format_source

TESTS = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = (Path(TESTS).parent / "examples" / "logistics.kiv").read_text(encoding="utf-8")
THREADS = 8


def run_in_threads(work, count=THREADS):
    """`work(index)` on `count` threads started together; their results in index order."""
    barrier = threading.Barrier(count)

    def started(index):
        barrier.wait()
        return work(index)

    with ThreadPoolExecutor(count) as pool:
        return list(pool.map(started, range(count)))


# ---- one graph, one environment, read from many threads ----

@pytest.fixture(scope="module")
def graph():
    graph = Graph.parse(EXAMPLE)
    depot, store = graph.find_entity_by_name("Depot"), graph.find_entity_by_name("Store")
    pallets = graph.find_resource_by_name("Pallets")
    for i in range(3000):
        graph.add_flow(Flow(pallets, depot, store, float(i % 50)))
    return graph


POLICY = policy(quantifier("ForAll", "f", var("flows"), binary("LessThan", member("f", "quantity"), lit(49))))


def graph_readings(graph):
    """What the read-only calls give, as plain values."""
    policies = [(o["name"], o["result"].is_satisfied_tristate if o["result"] else o["error"])
                for o in graph.evaluate_policies()]
    single = graph.evaluate_policy(POLICY)
    return {
        "policies": policies,
        "metrics": graph.evaluate_metrics(),
        "single": (single.is_satisfied, [repr(v) for v in single.violations]),
        "calm": graph.export_calm(),
        "proto": graph.export_protobuf("com.example", include_services=True),
        "flows": [repr(f) for f in graph.all_flows()],
    }


def test_a_graph_read_from_eight_threads_gives_the_serial_results(graph, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")
    serial = graph_readings(graph)
    assert serial["single"][0] is False  # the policy has something to report
    assert all(reading == serial for reading in run_in_threads(lambda _: graph_readings(graph)))


def test_writers_wait_for_readers_and_readers_see_whole_changes():
    graph = Graph()
    kg = Resource("Stock", "kg")
    graph.add_resource(kg)
    per_writer = 200
    stop = threading.Event()

    def write_entities(index):
        for i in range(per_writer):
            entity = Entity(f"E{index}-{i}")
            entity.set_attribute("rank", i)
            graph.add_entity(entity)
        return per_writer

    def read_counts(_):
        seen = []
        while not stop.is_set():
            count = graph.entity_count()
            listed = graph.all_entities()
            assert len(listed) >= count  # entities are only ever added
            assert all(e.get_attribute("rank") >= 0 for e in listed[:count])
            seen.append(count)
        return seen

    with ThreadPoolExecutor(THREADS) as pool:
        readers = [pool.submit(read_counts, i) for i in range(THREADS // 2)]
        writers = [pool.submit(write_entities, i) for i in range(THREADS // 2)]
        assert sum(w.result() for w in writers) == per_writer * (THREADS // 2)
        stop.set()
        for reader in readers:
            counts = reader.result()
            assert counts == sorted(counts)
    assert graph.entity_count() == per_writer * (THREADS // 2)
    assert len({e.name for e in graph.all_entities()}) == graph.entity_count()


def authority_config():
    policies = [
        {"policy_id": "allow-read", "modality": "Permission", "priority": 0, "applies_to": {"action": "read"},
         "semantics_version": "1"},
        {"policy_id": "deny-delete", "modality": "Prohibition", "priority": 0, "applies_to": {"action": "delete"},
         "semantics_version": "1"},
    ]
    return json.dumps({
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "pack", "version": "1", "semantics_version": "1",
                             "required_specificity_profile": "profile", "hash": "pack-hash", "policies": policies}],
        "compatibility_lowering_version": "c1", "resolver_version": "r1",
    })


def authority_request(number):
    operation = ("read", "delete", "update")[number % 3]
    return json.dumps({"request_id": f"req-{number}", "actor": {"id": "alice"}, "operation": operation,
                       "resource": {"type": "document"}, "requested_at": "2024-05-01T12:00:00Z"})


def stable(decision_json):
    decision = json.loads(decision_json)
    del decision["decision_id"], decision["trace_ref"]
    return decision


def test_an_environment_shared_by_eight_threads_decides_as_serial_use_does():
    env = AuthorityEnvironment(authority_config())
    env.validate()
    requests = [authority_request(n) for n in range(60)]
    serial = [stable(env.evaluate(r)[1]) for r in requests]
    assert {d["final_decision"] for d in serial} == {"allow", "deny", "not_applicable"}
    results = run_in_threads(lambda _: [stable(env.evaluate(r)[1]) for r in requests])
    assert all(result == serial for result in results)


# ---- waiting for another thread, and refusing re-entry ----

def test_a_call_waits_for_another_threads_call_instead_of_failing(probe):
    cell = probe.Cell(1)
    inside, release = threading.Event(), threading.Event()

    def hold_while_writing():
        return cell.write(lambda: inside.set() or release.wait(30))

    writer = threading.Thread(target=hold_while_writing)
    writer.start()
    assert inside.wait(30)
    read = []
    reader = threading.Thread(target=lambda: read.append(cell.value))
    reader.start()
    reader.join(0.2)
    assert reader.is_alive() and read == []  # waiting, not failing with "Already mutably borrowed"
    release.set()
    writer.join(30)
    reader.join(30)
    assert read == [2]  # the value after the write


def test_re_entry_from_the_same_thread_is_still_refused_while_other_threads_work(probe):
    cell = probe.Cell(1)
    busy = threading.Thread(target=lambda: [cell.value for _ in range(2000)])
    busy.start()
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        cell.read(lambda: cell.write(lambda: None))
    busy.join()


# ---- heavy calls let other threads run ----

BIG_MODEL = "".join(f'Entity "E{i}" in d\n' for i in range(250_000))


def flows_graph():
    graph = Graph()
    a, b, r = Entity("A"), Entity("B"), Resource("R", "kg")
    graph.add_entity(a), graph.add_entity(b), graph.add_resource(r)
    for i in range(3000):
        graph.add_flow(Flow(r.id, a.id, b.id, float(i)))
    return graph


NESTED = policy(quantifier("ForAll", "f", var("flows"), quantifier(
    "Exists", "g", var("flows"), binary("GreaterThanOrEqual", member("g", "quantity"), member("f", "quantity")))))


@pytest.mark.parametrize("prepare, call", [
    (lambda: BIG_MODEL, Graph.parse),
    (lambda: BIG_MODEL, Graph.parse_to_ast_json),
    (lambda: BIG_MODEL, format_source),
    (lambda: BIG_MODEL, check_format),
    (flows_graph, lambda graph: graph.evaluate_policy(NESTED)),
], ids=["parse", "parse_to_ast_json", "format_source", "check_format", "evaluate_policy"])
def test_other_threads_run_while_a_heavy_call_works(prepare, call):
    argument = prepare()
    started, finished = threading.Event(), threading.Event()
    steps = []

    def count():
        started.wait()
        n = 0
        while not finished.is_set():
            n += 1
        steps.append(n)

    counter = threading.Thread(target=count, daemon=True)
    counter.start()
    started.set()
    try:
        call(argument)
    finally:
        finished.set()
        counter.join()
    # Holding the GIL for the whole call would leave the counter a handful of steps at most.
    assert steps[0] > 10_000


# ---- workspaces on several threads ----

def write_estate(folder, files=40):
    """A workspace whose files refer to each other, with a syntax error and an unknown name."""
    for i in range(files):
        lines = [f'Entity "E{i}" in shared', f'Resource "R{i}" kg in shared']
        if i > 0:
            lines.append(f'Flow "R{i}" from "E{i - 1}" to "E{i}" quantity {i}')
        write(folder / f"part{i:03}.kiv", "\n".join(lines) + "\n")
    write(folder / "broken.kiv", 'Entity "Broken\n')
    write(folder / "dangling.kiv", 'Flow "R1" from "Nobody" to "E1" quantity 1\n')


def workspace_summary(workspace):
    return (workspace.files, workspace.diagnostics, workspace.symbols(), workspace.references(), workspace.ok)


def test_a_workspace_is_the_same_whatever_the_number_of_threads(tmp_path, monkeypatch):
    write_estate(tmp_path)
    serial = Workspace.load(tmp_path, jobs=1)
    assert not serial.ok and {d.code for d in serial.diagnostics} >= {"syntax_error"}
    for jobs in (2, 4, None):
        assert workspace_summary(Workspace.load(tmp_path, jobs=jobs)) == workspace_summary(serial)
    texts = {str(p): p.read_text() for p in sorted(tmp_path.iterdir()) if p.name.startswith("part")}
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")
    one, many = Workspace.from_sources(texts, jobs=1), Workspace.from_sources(texts, jobs=3)
    assert one.ok and many.ok
    assert one.graph.export_calm() == many.graph.export_calm()
    edited = many.with_sources({next(iter(texts)): 'Entity "Changed" in shared\n'})
    assert workspace_summary(edited) == workspace_summary(one.with_sources({next(iter(texts)): 'Entity "Changed" in shared\n'}))


@pytest.mark.parametrize("jobs, error, message", [
    (0, ValueError, "argument 'jobs': must be at least 1, got 0"),
    (-1, OverflowError, "argument 'jobs': can't convert negative int to unsigned"),
    ("2", TypeError, "argument 'jobs': expected int, got str"),
    (True, TypeError, "argument 'jobs': expected int, got bool"),
])
def test_jobs_must_be_a_positive_int(jobs, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        Workspace.from_sources({"a.kiv": 'Entity "A"'}, jobs=jobs)


def test_a_workspace_reads_and_parses_many_files_in_parallel_also_from_threads(tmp_path):
    write_estate(tmp_path, files=60)
    serial = workspace_summary(Workspace.load(tmp_path, jobs=1))
    results = run_in_threads(lambda i: workspace_summary(Workspace.load(tmp_path, jobs=1 + i % 3)), count=4)
    assert all(result == serial for result in results)


@pytest.mark.parametrize("command", [["check", "--format", "json"], ["fmt", "--check", "--format", "json"]])
def test_cli_results_do_not_depend_on_jobs(tmp_path, command):
    write_estate(tmp_path, files=25)
    write(tmp_path / "untidy.kiv", 'Entity   "Untidy"\n')
    one = kiv(*command, "--jobs", "1", ".", cwd=tmp_path)
    for jobs in ("3", None):
        many = kiv(*command, *(["-j", jobs] if jobs else []), ".", cwd=tmp_path)
        assert (many.returncode, many.stdout) == (one.returncode, one.stdout)
    assert one.returncode in (1, 2) and json.loads(one.stdout)
    refused = kiv(*command, "--jobs", "0", ".", cwd=tmp_path)
    assert refused.returncode == 2 and "--jobs" in refused.stderr


# ---- Ctrl-C during calls that run without the GIL ----


BUSY_NEIGHBOUR = """
source = 'Entity "E" in d\\n' * 4_000_000
neighbour = threading.Thread(target=kiv_dsl.Graph.parse, args=(source,), daemon=True)
neighbour.start()
"""

HELD_GRAPH = NESTED_QUANTIFIERS + """
reading = threading.Event()
def read_for_long():
    reading.set()
    graph.evaluate_policy(text)
threading.Thread(target=read_for_long, daemon=True).start()
reading.wait()
"""

LARGE_ESTATE = """
sources = {f"m{i}.kiv": 'Entity "E" in d\\n' * 40_000 for i in range(100)}
"""


@pytest.mark.parametrize("setup, call", [
    (BUSY_NEIGHBOUR, "kiv_dsl.Graph.parse(source)"),
    (HELD_GRAPH, "graph.add_entity(kiv_dsl.Entity('C'))"),
    (LARGE_ESTATE, "kiv_dsl.Workspace.from_sources(sources, jobs=2)"),
], ids=["parse beside a busy thread", "waiting for a busy graph", "parallel workspace"])
def test_sigint_ends_a_call_made_without_the_gil(setup, call):
    # 0.5 s is well inside the call, which runs for seconds unless interrupted.
    child, sent = interrupt_when_ready(setup, call, pause=0.5)
    try:
        outcome = child.stdout.readline()
        waited = time.monotonic() - sent
    finally:
        child.kill()
        child.wait(30)
    assert outcome == "interrupted\n"
    assert waited < 2.0  # not a speed measurement: uninterrupted, each call takes far longer


# ---- no deadlock between the GIL, object locks, the unit registry and trace stores ----

STRESS = """
import faulthandler, json, sys, threading, collections.abc
sys.path.insert(0, {tests!r})
import kiv_dsl
from test_threads import EXAMPLE, POLICY, authority_config, authority_request
from policy_json import binary, cast, lit, policy, qty
faulthandler.dump_traceback_later(100, exit=True)

class CallsBack(collections.abc.Sequence):
    def __init__(self, callback): self.callback = callback
    def __len__(self): return 1
    def __getitem__(self, index):
        if index: raise IndexError(index)
        return self.callback()

graph = kiv_dsl.Graph.parse(EXAMPLE)
entity = kiv_dsl.Entity("Shared")
env = kiv_dsl.AuthorityEnvironment(authority_config()); env.validate()
units = 'Dimension "Heat{{n}}"\\nUnit "u{{n}}" of "Heat{{n}}" factor 2 base "u{{n}}"\\nResource "R" u{{n}}\\n'
cast_policy = policy(binary("GreaterThan", cast(qty("1000", "g"), "kg"), lit(0)))
failures = []

def work(index):
    try:
        for n in range(40):
            step = (index + n) % 7
            if step == 0:
                kiv_dsl.Graph.parse(units.replace("{{n}}", f"{{index}}_{{n}}"))
            elif step == 1:
                kiv_dsl.Resource(f"R{{n}}", "kg")
                graph.evaluate_policy(cast_policy)
            elif step == 2:
                graph.add_entity(kiv_dsl.Entity(f"T{{index}}-{{n}}"))
                graph.evaluate_policy(POLICY)
            elif step == 3:
                entity.set_attribute("k", CallsBack(lambda: graph.entity_count()))
                try:
                    graph.add_entity(entity)
                except ValueError:
                    entity.get_attribute("k")
            elif step == 4:
                env.evaluate(authority_request(n))
            elif step == 5:
                kiv_dsl.Workspace.from_sources({{"a.kiv": EXAMPLE, "b.kiv": units.replace("{{n}}", "w")}}, jobs=2)
            else:
                graph.export_calm(); graph.all_entities()
    except Exception as error:
        failures.append(repr(error))

threads = [threading.Thread(target=work, args=(i,)) for i in range(16)]
[t.start() for t in threads]
[t.join() for t in threads]
print("failures", failures, flush=True)
"""


def test_a_mix_of_calls_from_sixteen_threads_never_deadlocks():
    script = STRESS.format(tests=TESTS)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join([TESTS, *sys.path])})
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout == "failures []\n"
