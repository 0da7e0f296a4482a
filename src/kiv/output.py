"""Everything the commands print: diagnostics in the editor-clickable form, summaries, JSON,
SARIF, colour (only on a terminal, never with NO_COLOR) and progress on stderr.

Plain output is written straight to the stream, so a run with many thousands of findings
costs no more than the writes; rich is imported only when there is a terminal to style for.
"""

from __future__ import annotations

import json
import os
import sys
import threading
import time
import urllib.parse
from collections import Counter
from collections.abc import Iterable, Iterator, Sequence
from contextlib import contextmanager
from pathlib import Path
from typing import IO, Any

SEVERITY_STYLES = {"error": "bold red", "warning": "yellow", "info": "cyan"}
SEVERITY_ORDER = {"error": 0, "warning": 1, "info": 2}
SARIF_SCHEMA = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"
SARIF_LEVELS = {"error": "error", "warning": "warning", "info": "note"}

Part = str | tuple[str, str]
CHUNK = 1 << 16


def write_text(stream: IO[str], text: str) -> None:
    """Writes `text` in pieces of 64 KiB. A single large write to a pipe whose reader has
    gone can end as a short write without an error; the next piece then raises
    BrokenPipeError, so a closed pipe is always noticed."""
    if len(text) <= CHUNK:
        stream.write(text)
        return
    for start in range(0, len(text), CHUNK):
        stream.write(text[start:start + CHUNK])


def colour_enabled(stream: IO[str]) -> bool:
    """Colour only on a terminal, and never when NO_COLOR is set to anything but ""."""
    if os.environ.get("NO_COLOR"):
        return False
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


class Printer:
    """Writes lines to one stream; parts given as (text, style) are styled on a terminal."""

    def __init__(self, stream: IO[str]):
        self.stream = stream
        self.colour = colour_enabled(stream)
        self._console: Any = None

    def console(self) -> Any:
        if self._console is None:
            from rich.console import Console

            self._console = Console(file=self.stream, highlight=False, soft_wrap=True,
                                    force_terminal=True if self.colour else None,
                                    no_color=not self.colour)
        return self._console

    def line(self, *parts: Part) -> None:
        if not self.colour:
            self.stream.write("".join(part if isinstance(part, str) else part[0] for part in parts) + "\n")
            return
        from rich.text import Text

        self.console().print(Text.assemble(*parts))

    def write(self, text: str) -> None:
        write_text(self.stream, text)


def stdout() -> Printer:
    return Printer(sys.stdout)


def stderr() -> Printer:
    return Printer(sys.stderr)


def warn(message: str) -> None:
    """A one-line warning on stderr."""
    stderr().line(("kiv: warning: ", "yellow"), message)


# ---- Diagnostics -------------------------------------------------------------------------

def sort_key(diagnostic: Any) -> tuple[str, int, int, int, str]:
    return (diagnostic.path, diagnostic.line, diagnostic.column, SEVERITY_ORDER.get(diagnostic.severity, 3),
            diagnostic.code)


def diagnostic_parts(diagnostic: Any) -> tuple[Part, ...]:
    severity = diagnostic.severity
    return (f"{diagnostic.path}:{diagnostic.line}:{diagnostic.column}: ",
            (severity, SEVERITY_STYLES.get(severity, "")), f"[{diagnostic.code}]: {diagnostic.message}")


def print_diagnostics(printer: Printer, diagnostics: Iterable[Any]) -> None:
    if printer.colour:
        for diagnostic in diagnostics:
            printer.line(*diagnostic_parts(diagnostic))
        return
    printer.write("".join(f"{d.path}:{d.line}:{d.column}: {d.severity}[{d.code}]: {d.message}\n"
                          for d in diagnostics))


def plural(count: int, word: str, many: str | None = None) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {many or word + 's'}"


def severity_counts(diagnostics: Iterable[Any]) -> Counter[str]:
    return Counter(diagnostic.severity for diagnostic in diagnostics)


def summary_line(diagnostics: Sequence[Any], files: int) -> tuple[Part, ...]:
    """"2 errors, 1 warning in 3 files" (infos named only when there are some)."""
    counts = severity_counts(diagnostics)
    parts = [(plural(counts["error"], "error"), "bold red" if counts["error"] else "green"),
             (plural(counts["warning"], "warning"), "yellow" if counts["warning"] else "green")]
    if counts["info"]:
        parts.append((plural(counts["info"], "info"), "cyan"))
    line: list[Part] = []
    for index, part in enumerate(parts):
        if index:
            line.append(", ")
        line.append(part)
    line.append(f" in {plural(files, 'file')}")
    return tuple(line)


def diagnostic_record(diagnostic: Any) -> dict[str, Any]:
    return {"path": diagnostic.path, "line": diagnostic.line, "column": diagnostic.column,
            "end_line": diagnostic.end_line, "end_column": diagnostic.end_column,
            "severity": diagnostic.severity, "code": diagnostic.code, "message": diagnostic.message}


def summary_record(diagnostics: Sequence[Any], files: int) -> dict[str, int]:
    counts = severity_counts(diagnostics)
    return {"files": files, "errors": counts["error"], "warnings": counts["warning"], "infos": counts["info"]}


def write_json(value: Any, stream: IO[str] | None = None) -> None:
    write_text(stream or sys.stdout, json.dumps(value, indent=2, ensure_ascii=False) + "\n")


def sarif_location(diagnostic: Any, base: str) -> dict[str, Any]:
    absolute = os.path.abspath(diagnostic.path)
    relative = os.path.relpath(absolute, base)
    if relative == os.pardir or relative.startswith(os.pardir + os.sep):
        artifact: dict[str, Any] = {"uri": Path(absolute).as_uri()}
    else:
        artifact = {"uri": urllib.parse.quote(relative.replace(os.sep, "/")), "uriBaseId": "%SRCROOT%"}
    location: dict[str, Any] = {"artifactLocation": artifact}
    if diagnostic.line >= 1 and diagnostic.column >= 1:
        region = {"startLine": diagnostic.line, "startColumn": diagnostic.column}
        if diagnostic.end_line >= diagnostic.line and diagnostic.end_column >= 1:
            region.update(endLine=diagnostic.end_line, endColumn=diagnostic.end_column)
        location["region"] = region
    return {"physicalLocation": location}


def sarif_log(diagnostics: Sequence[Any], version: str, base: str | None = None) -> dict[str, Any]:
    """A SARIF 2.1.0 log with one run: a rule per diagnostic code, a result per diagnostic.
    Paths below `base` (the working folder) are relative to %SRCROOT%, others file URIs."""
    base = base or os.getcwd()
    codes = sorted({diagnostic.code for diagnostic in diagnostics})
    rule_index = {code: index for index, code in enumerate(codes)}
    results = [{
        "ruleId": d.code,
        "ruleIndex": rule_index[d.code],
        "level": SARIF_LEVELS.get(d.severity, "none"),
        "message": {"text": d.message},
        "locations": [sarif_location(d, base)],
    } for d in diagnostics]
    run = {
        "tool": {"driver": {"name": "kiv", "version": version, "rules": [{"id": code} for code in codes]}},
        "originalUriBaseIds": {"%SRCROOT%": {"uri": Path(base).as_uri().rstrip("/") + "/"}},
        "columnKind": "unicodeCodePoints",
        "results": results,
    }
    return {"$schema": SARIF_SCHEMA, "version": "2.1.0", "runs": [run]}


# ---- Progress on stderr --------------------------------------------------------------------

class Progress:
    """A progress bar on stderr that appears only on a terminal, and only once the run has
    taken more than `delay` seconds; it disappears when done."""

    def __init__(self, total: int, description: str, delay: float = 0.5):
        self.total = total
        self.description = description
        self.done = 0
        self.deadline = time.monotonic() + delay
        self.enabled = total > 1 and sys.stderr.isatty()
        self._bar: Any = None
        self._task: Any = None

    def advance(self) -> None:
        self.done += 1
        if not self.enabled:
            return
        if self._bar is None:
            if time.monotonic() < self.deadline:
                return
            from rich.progress import Progress as Bar

            self._bar = Bar(console=stderr().console(), transient=True)
            self._bar.start()
            self._task = self._bar.add_task(self.description, total=self.total, completed=self.done)
        else:
            self._bar.update(self._task, completed=self.done)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.stop()
            self._bar = None


@contextmanager
def progress(total: int, description: str) -> Iterator[Progress]:
    bar = Progress(total, description)
    try:
        yield bar
    finally:
        bar.close()


@contextmanager
def status(message: str, delay: float = 0.5) -> Iterator[None]:
    """A spinner on stderr during one long library call (which lets other threads run), on
    a terminal only, and only once the call has taken more than `delay` seconds."""
    if not sys.stderr.isatty():
        yield
        return
    spinner = stderr().console().status(message)
    timer = threading.Timer(delay, spinner.start)
    timer.daemon = True
    timer.start()
    try:
        yield
    finally:
        timer.cancel()
        timer.join()
        spinner.stop()
