"""Places in a text, three ways: offsets (indexes into the Python string, one per code
point), the module's places (lines counted from 1 at each "\\n", columns counted from 1
in code points) and the editor's places (lines counted from 0 at "\\n", "\\r\\n" or "\\r",
columns counted from 0 in the code units of the negotiated encoding, UTF-16 unless the
client asked for another).

Every conversion goes through offsets, so a lone "\\r" (a line break for the editor, not
for the parser) or a character outside the Basic Multilingual Plane (two UTF-16 units,
four UTF-8 bytes, one code point) lands where it should. A place past the end of its line
or of the text is clamped, never an error."""

from __future__ import annotations

import re
from bisect import bisect_right

UTF8 = "utf-8"
UTF16 = "utf-16"
UTF32 = "utf-32"

_EDITOR_BREAK = re.compile(r"\r\n|\r|\n")
_OUTSIDE_BMP = re.compile("[\U00010000-\U0010ffff]")
_NOT_ASCII = re.compile(r"[^\x00-\x7f]")
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def clean_text(text: str) -> str:
    """`text` with each lone surrogate (which JSON can carry but UTF-8 cannot) replaced by
    U+FFFD: the same length in code points, so every place stays where it was."""
    if _LONE_SURROGATE.search(text) is None:
        return text
    return _LONE_SURROGATE.sub("\ufffd", text)


def units(text: str, encoding: str) -> int:
    """The length of `text` in code units of `encoding`."""
    if encoding == UTF32 or text.isascii():
        return len(text)
    if encoding == UTF16:
        return len(text) + len(_OUTSIDE_BMP.findall(text))
    return len(text.encode("utf-8", "surrogatepass"))


def _unit_width(character: str, encoding: str) -> int:
    code = ord(character)
    if encoding == UTF16:
        return 2 if code > 0xFFFF else 1
    if encoding == UTF8:
        return 1 if code < 0x80 else 2 if code < 0x800 else 3 if code < 0x10000 else 4
    return 1


def _line_starts(text: str, pattern: re.Pattern[str] | None) -> list[int]:
    starts = [0]
    if pattern is None:
        find = text.find
        at = find("\n")
        while at >= 0:
            starts.append(at + 1)
            at = find("\n", at + 1)
    else:
        starts.extend(match.end() for match in pattern.finditer(text))
    return starts


class LineIndex:
    """The line starts of one text, for both ways of counting lines."""

    __slots__ = ("text", "encoding", "_editor_starts", "_module_starts", "_plain")

    def __init__(self, text: str, encoding: str = UTF16):
        self.text = text
        self.encoding = encoding
        self._editor_starts: list[int] | None = None
        self._module_starts: list[int] | None = None
        self._plain: bool | None = None

    @property
    def plain(self) -> bool:
        """Whether both ways of counting agree on everything but the origin: no "\r", and
        every character one code unit in every encoding (ASCII)."""
        if self._plain is None:
            self._plain = self.text.isascii() and "\r" not in self.text
        return self._plain

    @property
    def editor_starts(self) -> list[int]:
        if self._editor_starts is None:
            if "\r" in self.text:
                self._editor_starts = _line_starts(self.text, _EDITOR_BREAK)
            else:
                self._editor_starts = self.module_starts
        return self._editor_starts

    @property
    def module_starts(self) -> list[int]:
        if self._module_starts is None:
            self._module_starts = _line_starts(self.text, None)
        return self._module_starts

    @property
    def line_count(self) -> int:
        return len(self.editor_starts)

    def _editor_line_end(self, line: int) -> int:
        """The offset where the text of editor line `line` ends (before its line break)."""
        starts = self.editor_starts
        if line + 1 < len(starts):
            end = starts[line + 1] - 1
            if end > starts[line] and self.text[end] == "\n" and self.text[end - 1] == "\r":
                end -= 1
            return end
        return len(self.text)

    # The editor's places.

    def position(self, offset: int) -> tuple[int, int]:
        """The editor's (line, character) of `offset`."""
        offset = max(0, min(offset, len(self.text)))
        starts = self.editor_starts
        line = bisect_right(starts, offset) - 1
        start = starts[line]
        # An offset between "\r" and "\n" belongs to the end of the line.
        end = self._editor_line_end(line)
        return line, units(self.text[start:min(offset, end)], self.encoding)

    def offset(self, line: int, character: int) -> int:
        """The offset of the editor's (line, character); past the end of the line is its end,
        past the last line is the end of the text, inside a character is before it."""
        starts = self.editor_starts
        if line < 0:
            return 0
        if line >= len(starts):
            return len(self.text)
        start = starts[line]
        end = self._editor_line_end(line)
        if character <= 0:
            return start
        if self.encoding == UTF32 or _NOT_ASCII.search(self.text, start, end) is None:
            return min(start + character, end)
        counted = 0
        for at in range(start, end):
            counted += _unit_width(self.text[at], self.encoding)
            if counted > character:
                return at
            if counted == character:
                return at + 1
        return end

    def end_position(self) -> tuple[int, int]:
        return self.position(len(self.text))

    # The module's places.

    def module_offset(self, line: int, column: int) -> int:
        """The offset of the module's (line, column), both counted from 1."""
        starts = self.module_starts
        if line < 1:
            return 0
        if line > len(starts):
            return len(self.text)
        start = starts[line - 1]
        end = starts[line] - 1 if line < len(starts) else len(self.text)
        return max(start, min(start + column - 1, end))

    def editor_place(self, line: int, column: int) -> tuple[int, int]:
        """The editor's (line, character) of the module's (line, column), both counted from
        1 (what position(module_offset(line, column)) gives, faster for plain texts)."""
        if not self.plain:
            return self.position(self.module_offset(line, column))
        starts = self.module_starts
        if line < 1:
            return 0, 0
        if line > len(starts):
            return self.position(len(self.text))
        start = starts[line - 1]
        end = starts[line] - 1 if line < len(starts) else len(self.text)
        return line - 1, max(0, min(column - 1, end - start))

    def module_position(self, offset: int) -> tuple[int, int]:
        """The module's (line, column) of `offset`."""
        offset = max(0, min(offset, len(self.text)))
        line = bisect_right(self.module_starts, offset) - 1
        return line + 1, offset - self.module_starts[line] + 1
