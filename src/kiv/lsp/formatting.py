"""Formatting a document, or the declarations a range touches, with the module's
formatter. The editor's tab size and choice of spaces or tabs become the formatter's
options. A text that does not parse gets no edits at all.

A range is widened to the whole declarations it touches (the header, before the first
declaration, counting as one); the edit replaces them with what formatting the whole
document makes of them, so formatting a range and then the rest gives the same text as
formatting everything."""

from __future__ import annotations

from collections.abc import Callable

from lsprotocol import types

from kiv_dsl import Workspace, format_source

from kiv.lsp.text import LineIndex

MAX_INDENT = 64


def _format(text: str, options: types.FormattingOptions) -> str | None:
    indent = max(0, min(int(options.tab_size or 4), MAX_INDENT))
    try:
        return format_source(text, indent_width=indent, use_tabs=not options.insert_spaces)
    except ValueError:
        return None


def _edit(lines: LineIndex, start: int, end: int, new_text: str) -> types.TextEdit:
    return types.TextEdit(types.Range(types.Position(*lines.position(start)), types.Position(*lines.position(end))),
                          new_text)


def _common_length(same: Callable[[int], bool], limit: int) -> int:
    """The largest n <= limit for which same(n) holds (it holds for all smaller n): a
    binary search, so that long texts are compared by slices rather than by character."""
    low, high = 0, limit
    while low < high:
        middle = (low + high + 1) // 2
        if same(middle):
            low = middle
        else:
            high = middle - 1
    return low


def _smallest_edit(lines: LineIndex, old: str, new: str, base: int = 0) -> list[types.TextEdit]:
    """One edit replacing only what differs between `old` (which starts at offset `base`
    of the document) and `new`: the common beginning and end are kept."""
    if old == new:
        return []
    limit = min(len(old), len(new))
    head = _common_length(lambda n: old[:n] == new[:n], limit)
    tail = _common_length(lambda n: old[len(old) - n:] == new[len(new) - n:], limit - head)
    # An offset between "\r" and "\n" is no place in the editor: keep the pair together.
    while head > 0 and old[head - 1] == "\r":
        head -= 1
    while tail > 0 and old[len(old) - tail] == "\n" and len(old) - tail > 0 and old[len(old) - tail - 1] == "\r":
        tail -= 1
    return [_edit(lines, base + head, base + len(old) - tail, new[head:len(new) - tail])]


def format_document(text: str, lines: LineIndex, options: types.FormattingOptions) -> list[types.TextEdit]:
    formatted = _format(text, options)
    if formatted is None:
        return []
    return _smallest_edit(lines, text, formatted)


def _declaration_spans(text: str) -> list[tuple[int, int]]:
    """The offsets of every declaration of `text`, in order (it parses)."""
    workspace = Workspace.from_sources({"document.kiv": text})
    index = LineIndex(text)
    spans = []
    for symbol in workspace.symbols("document.kiv"):
        line, column, end_line, end_column = symbol["range"]
        spans.append((index.module_offset(line, column), index.module_offset(end_line, end_column)))
    return spans


def format_range(text: str, lines: LineIndex, start: int, end: int, options: types.FormattingOptions) \
        -> list[types.TextEdit]:
    formatted = _format(text, options)
    if formatted is None:
        return []
    before = _declaration_spans(text)
    after = _declaration_spans(formatted)
    if len(before) != len(after):
        return format_document(text, lines, options)  # cannot pair them up: the whole text
    touched = [index for index, (first, last) in enumerate(before) if first <= end and last >= start]
    header = not before or start < before[0][0]
    if header:
        old_start, new_start = 0, 0
    elif touched:
        old_start, new_start = before[touched[0]][0], after[touched[0]][0]
    else:
        return []  # between declarations: nothing of a declaration to format
    if touched:
        old_end, new_end = before[touched[-1]][1], after[touched[-1]][1]
    elif before:
        old_end, new_end = before[0][0], after[0][0]
    else:
        old_end, new_end = len(text), len(formatted)
    return _smallest_edit(lines, text[old_start:old_end], formatted[new_start:new_end], old_start)
