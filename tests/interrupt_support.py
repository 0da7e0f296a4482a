"""Helpers of the Ctrl-C tests: a child process sets up, makes one call that would run for
seconds, and prints how it ended; the test sends it SIGINT once the call is under way."""

import os
import signal
import subprocess
import sys
import textwrap
import time

TESTS = os.path.dirname(os.path.abspath(__file__))

# A graph of 17,000 flows and a policy nesting two quantifiers over them: seconds of work.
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
import sys, threading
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


def interrupt_when_ready(setup, call, pause, after=""):
    """Starts the child (`setup`, then `call`, then `after` whatever the call's end), waits
    until it is ready, lets the call run for `pause` seconds and sends SIGINT. Returns the
    child (its standard output still to be read) and when the signal was sent."""
    script = CHILD.format(tests=TESTS, setup=textwrap.dedent(setup), call=call) + textwrap.dedent(after)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(pause)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
    except BaseException:
        child.kill()
        raise
    return child, sent
