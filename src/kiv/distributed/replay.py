"""Authority replay: decide every line of a request log again under a configuration, and
compare each final decision with the one recorded when the line was logged.

A log is JSON Lines; each non-blank line is `{"request": ..., "facts": [...], "decision": ...}`
(the lines `kiv authority decide --requests` reads), "facts" and "decision" optional. The
recorded decision is an AuthorityDecision object or just its final_decision text. Lines are
numbered from 1, blank lines included.

On a cluster the environment is built and validated once here, then sent to every worker
once (scattered, in its pickled form: the configuration, rebuilt with an empty trace store
on the worker), and the lines travel in chunks; each worker decides its chunks against its
one environment and returns counts and differences, which are merged here.
"""

from __future__ import annotations

import json
from collections import Counter
from collections.abc import Iterable, Iterator
from dataclasses import dataclass, field
from typing import IO, Any

from kiv_dsl import AuthorityEnvironment

CHUNK_LINES = 2000


class LogError(ValueError):
    """A line that cannot be decided: `line` is its number, the message says why."""

    def __init__(self, line: int, reason: str):
        super().__init__(line, reason)
        self.line = line
        self.reason = reason

    def __str__(self) -> str:
        return f"line {self.line}: {self.reason}"


@dataclass
class ReplayResult:
    counts: dict[str, int] = field(default_factory=dict)
    differences: list[dict[str, Any]] = field(default_factory=list)

    @property
    def lines(self) -> int:
        return sum(self.counts.values())

    def to_json(self) -> dict[str, Any]:
        """{"counts": {final_decision: n}, "differences": [{"line", "recorded", "now"}]}."""
        return {"counts": dict(sorted(self.counts.items())), "differences": self.differences}


def read_log(stream: IO[str]) -> Iterator[tuple[int, str]]:
    """The non-blank lines of a log with their numbers (from 1)."""
    for number, line in enumerate(stream, 1):
        if line.strip():
            yield number, line


def _recorded_decision(number: int, record: dict) -> str | None:
    recorded = record.get("decision")
    if recorded is None:
        return None
    if isinstance(recorded, dict):
        recorded = recorded.get("final_decision")
    if not isinstance(recorded, str):
        raise LogError(number, '"decision" must be a decision object with a "final_decision" text, or that text')
    return recorded


def decide_lines(environment: AuthorityEnvironment, lines: Iterable[tuple[int, str]]) -> tuple[Counter, list]:
    """Counts of the final decisions of `lines` and their differences from the recorded
    ones; LogError for the first line that cannot be decided."""
    counts: Counter = Counter()
    differences = []
    for number, text in lines:
        try:
            record = json.loads(text)
        except (ValueError, RecursionError) as error:
            raise LogError(number, f"not JSON: {error}") from None
        if not isinstance(record, dict) or "request" not in record:
            raise LogError(number, 'a line must be an object {"request": ..., "facts": [...], "decision": ...}')
        recorded = _recorded_decision(number, record)
        facts = json.dumps(record["facts"]) if "facts" in record else "[]"
        try:
            _, decision_json = environment.evaluate(json.dumps(record["request"]), facts)
        except ValueError as error:
            raise LogError(number, str(error)) from None
        now = json.loads(decision_json)["final_decision"]
        counts[now] += 1
        if recorded is not None and recorded != now:
            differences.append({"line": number, "recorded": recorded, "now": now})
    return counts, differences


def _chunks(lines: Iterable[tuple[int, str]], size: int) -> Iterator[list[tuple[int, str]]]:
    chunk: list[tuple[int, str]] = []
    for item in lines:
        chunk.append(item)
        if len(chunk) == size:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


def environment_of(config_json: str) -> AuthorityEnvironment:
    """The validated environment of a configuration (ValueError when it is not valid)."""
    environment = AuthorityEnvironment(config_json)
    environment.validate()
    return environment


def replay(config_json: str, lines: Iterable[tuple[int, str]], client: Any = None,
           chunk_lines: int = CHUNK_LINES) -> ReplayResult:
    """Decides `lines` (numbered texts, as `read_log` gives them) under the configuration,
    on the cluster of `client` or, without one, here. ValueError for a configuration that
    is not valid; LogError for a line that cannot be decided."""
    environment = environment_of(config_json)
    counts: Counter = Counter()
    differences: list = []
    if client is None:
        counts, differences = decide_lines(environment, lines)
    else:
        [shared] = client.scatter([environment], broadcast=True, hash=False)
        pending: list = []
        in_flight = 4 * max(1, len(client.scheduler_info().get("workers", {})))

        def merge(futures):
            for chunk_counts, chunk_differences in client.gather(futures):
                counts.update(chunk_counts)
                differences.extend(chunk_differences)

        for chunk in _chunks(lines, chunk_lines):
            pending.append(client.submit(decide_lines, shared, chunk, pure=False))
            if len(pending) >= 2 * in_flight:  # bounds what waits on the cluster
                merge(pending[:in_flight])
                pending = pending[in_flight:]
        merge(pending)
        differences.sort(key=lambda difference: difference["line"])
    return ReplayResult(dict(counts), differences)
