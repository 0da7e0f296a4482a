"""Ctrl-C during a long call: a child process starts a call that would run for seconds,
the test sends it SIGINT, and the call ends at once with KeyboardInterrupt."""

import time

import pytest

from interrupt_support import NESTED_QUANTIFIERS, interrupt_when_ready

LARGE_MODEL = "source = 'Entity \"E\" in d\\n' * 4_000_000  # 64 MB: seconds of work"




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
    # 0.3 s is well inside the call, which runs for seconds unless interrupted.
    child, sent = interrupt_when_ready(setup, call, pause=0.3)
    try:
        outcome = child.stdout.read()
        child.wait(timeout=30)
        waited = time.monotonic() - sent
    finally:
        child.kill()
    assert outcome == "interrupted\n"
    assert child.returncode == 0
    assert waited < 2.0  # not a speed measurement: uninterrupted, each call takes far longer


def test_a_graph_is_usable_after_an_interrupted_evaluation():
    after = """
        from policy_json import lit
        print(graph.flow_count(), graph.evaluate_policy(policy(lit(True))).is_satisfied, flush=True)
        """
    child, _ = interrupt_when_ready(NESTED_QUANTIFIERS, "graph.evaluate_policy(text)", pause=0.3, after=after)
    try:
        outcome = child.stdout.read()
        child.wait(timeout=30)
    finally:
        child.kill()
    assert outcome == "interrupted\n17000 True\n"
