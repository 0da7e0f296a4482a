"""The module's diagnostics as the editor's: places converted, severities mapped, the code
kept, and the source named."""

from __future__ import annotations

from typing import Any

from lsprotocol import types

from kiv.lsp.text import LineIndex
from kiv.lsp.wire import JsonObject, module_range

SOURCE = "kiv"

_SEVERITY = {
    "error": types.DiagnosticSeverity.Error,
    "warning": types.DiagnosticSeverity.Warning,
    "info": types.DiagnosticSeverity.Information,
}


def editor_range(lines: LineIndex | None, line: int, column: int, end_line: int, end_column: int) -> types.Range:
    """The editor's range of a module range; without the text (a file that could not be
    read) the numbers are only shifted to count from 0."""
    found = module_range(lines, line, column, end_line, end_column)
    return types.Range(types.Position(**found["start"]), types.Position(**found["end"]))


def convert(diagnostic: Any, lines: LineIndex | None) -> JsonObject:
    """A Diagnostic of the protocol, as JSON (see wire.py)."""
    return JsonObject(
        range=module_range(lines, diagnostic.line, diagnostic.column, diagnostic.end_line, diagnostic.end_column),
        severity=_SEVERITY.get(diagnostic.severity, types.DiagnosticSeverity.Error).value,
        code=diagnostic.code,
        source=SOURCE,
        message=diagnostic.message,
    )
