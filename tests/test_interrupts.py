"""Ctrl-C during a long call: a child process starts a call that would run for seconds,
the test sends it SIGINT, and the call ends at once with KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

LARGE_MODEL = "source = 'Entity \"E\" in d\\n' * 4_000_000  # 64 MB: seconds of work"

NESTED_QUANTIFIERS = """
from policy_json import binary, member, policy, quantifier, var
graph = kiv_dsl.Graph()
a, b, r = kiv_dsl.Entity("A"), kiv_dsl.Entity("B"), kiv_dsl.Resource("R", "kg")
graph.add_entity(a); graph.add_entity(b); graph.add_resource(r)
for i in range(17_000):
    graph.add_flow(kiv_dsl.Flow(r.id, a.id, b.id, float(i)))
inner = quantifier("Exists", "g", var("flows"),
                   binary("GreaterThanOrEqual", member("g", "quantity"), member("f", "quantity")))
text = policy(quantifier("ForAll", "f", var("flows"), inner))
"""

CHILD = """
import sys
sys.path.insert(0, {tests!r})
import kiv_dsl
{setup}
print("ready", flush=True)
try:
    {call}
    print("completed", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize(
    "setup, call",
    [
        (LARGE_MODEL, "kiv_dsl.Graph.parse(source)"),
        (LARGE_MODEL, "kiv_dsl.Graph.parse_to_ast_json(source)"),
        (LARGE_MODEL, "kiv_dsl.format_source(source)"),
        (LARGE_MODEL, "kiv_dsl.check_format(source)"),
        (NESTED_QUANTIFIERS, "graph.evaluate_policy(text)"),
    ],
    ids=["parse", "parse_to_ast_json", "format_source", "check_format", "evaluate_policy"],
)
def test_sigint_ends_a_long_call_with_keyboard_interrupt(setup, call):
    script = CHILD.format(tests=TESTS, setup=textwrap.dedent(setup), call=call)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)  # well inside the call, which runs for seconds unless interrupted
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        outcome = child.stdout.read()
        child.wait(timeout=30)
        waited = time.monotonic() - sent
    finally:
        child.kill()
    assert outcome == "interrupted\n"
    assert child.returncode == 0
    assert waited < 2.0  # not a speed measurement: uninterrupted, each call takes far longer


def test_a_graph_is_usable_after_an_interrupted_evaluation():
    script = CHILD.format(tests=TESTS, setup=textwrap.dedent(NESTED_QUANTIFIERS),
                          call="graph.evaluate_policy(text)")
    script += textwrap.dedent("""
        from policy_json import lit
        print(graph.flow_count(), graph.evaluate_policy(policy(lit(True))).is_satisfied, flush=True)
        """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        outcome = child.stdout.read()
        child.wait(timeout=30)
    finally:
        child.kill()
    assert outcome == "interrupted\n17000 True\n"
