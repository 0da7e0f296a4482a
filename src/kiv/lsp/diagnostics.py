"""The module's diagnostics as the editor's: places converted, severities mapped, the code
kept, and the source named."""

from __future__ import annotations

from lsprotocol import types

from kiv.lsp.text import LineIndex

SOURCE = "kiv"

_SEVERITY = {
    "error": types.DiagnosticSeverity.Error,
    "warning": types.DiagnosticSeverity.Warning,
    "info": types.DiagnosticSeverity.Information,
}


def editor_range(lines: LineIndex | None, line: int, column: int, end_line: int, end_column: int) -> types.Range:
    """The editor's range of a module range; without the text (a file that could not be
    read) the numbers are only shifted to count from 0."""
    if lines is None:
        return types.Range(types.Position(max(0, line - 1), max(0, column - 1)),
                           types.Position(max(0, end_line - 1), max(0, end_column - 1)))
    start = lines.position(lines.module_offset(line, column))
    end = lines.position(lines.module_offset(end_line, end_column))
    if end < start:
        end = start
    return types.Range(types.Position(*start), types.Position(*end))


def convert(diagnostic, lines: LineIndex | None) -> types.Diagnostic:
    return types.Diagnostic(
        range=editor_range(lines, diagnostic.line, diagnostic.column, diagnostic.end_line, diagnostic.end_column),
        message=diagnostic.message,
        severity=_SEVERITY.get(diagnostic.severity, types.DiagnosticSeverity.Error),
        code=diagnostic.code,
        source=SOURCE,
    )
