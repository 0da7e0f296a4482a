"""Running a module call for at most a given time. The module's long operations poll for
cancellation, and on the main thread a poll runs the interpreter's signal handlers, so
an interval timer whose handler raises ends the call cleanly with that exception. Off the
main thread (or without interval timers) the call runs to its end."""

from __future__ import annotations

import signal
import threading
from collections.abc import Callable
from typing import Any, TypeVar

Result = TypeVar("Result")


class TimeUp(Exception):
    """The call ran out of time."""


def _expire(signum: int, frame: Any) -> None:
    raise TimeUp()


def shield_this_thread() -> None:
    """Keeps the timer's signal away from the calling thread (run by the build thread), so
    that it lands on the main thread and never interrupts a file read of the module."""
    if hasattr(signal, "pthread_sigmask"):
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})


def within(seconds: float, function: Callable[..., Result], *args: Any) -> Result:
    """function(*args), or TimeUp after `seconds`."""
    if threading.current_thread() is not threading.main_thread() or not hasattr(signal, "setitimer"):
        return function(*args)
    previous = signal.signal(signal.SIGALRM, _expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        return function(*args)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
