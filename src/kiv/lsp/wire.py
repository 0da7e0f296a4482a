"""The largest messages the server sends (document symbols, semantic tokens, published
diagnostics) built directly as JSON values. lsprotocol's classes check every field when
they are made and are walked once more on the way out; for a file of 18,000
declarations that is half a second of the event loop, against a tenth for the same
answer written as dictionaries and lists. The marker types below tell pygls's converter
to send such a value as it is."""

from __future__ import annotations

from typing import Any

from kiv.lsp.text import LineIndex

JsonValue = Any


class JsonList(list):  # type: ignore[type-arg]
    """A list already in its JSON form."""


class JsonObject(dict):  # type: ignore[type-arg]
    """An object already in its JSON form."""


def install(converter: Any) -> None:
    """Makes `converter` (pygls's cattrs converter) send the marker types unchanged."""
    converter.register_unstructure_hook(JsonList, _as_is)
    converter.register_unstructure_hook(JsonObject, _as_is)


def _as_is(value: JsonValue) -> JsonValue:
    return value


def place(line: int, character: int) -> dict[str, int]:
    return {"line": line, "character": character}


def module_range(lines: LineIndex | None, line: int, column: int, end_line: int, end_column: int) -> dict[str, Any]:
    """The editor's range of a module range (lines and columns counted from 1, columns in
    code points); without the text (a file that could not be read) the numbers are only
    shifted to count from 0."""
    if lines is None:
        return {"start": place(max(0, line - 1), max(0, column - 1)),
                "end": place(max(0, end_line - 1), max(0, end_column - 1))}
    start = lines.editor_place(line, column)
    end = lines.editor_place(end_line, end_column)
    if end < start:
        end = start
    return {"start": place(*start), "end": place(*end)}
