"""The documents the editor has open: their texts as the editor holds them, kept in step
with each change it sends (a range replaced, or the whole text), and where each belongs
on disk."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from urllib.parse import unquote, urlparse

from kiv.lsp.text import UTF16, LineIndex, clean_text


def path_of(uri: str) -> str | None:
    """The file-system path of a file: URI, or None for any other scheme."""
    try:
        parts = urlparse(uri)
    except ValueError:
        return None
    if parts.scheme != "file" or parts.netloc not in ("", "localhost"):
        return None
    path = unquote(parts.path)
    if not path.startswith("/"):
        return None
    return os.path.normpath(path)


def uri_of(path: str) -> str:
    """The file: URI of an absolute path (from pygls, which quotes it as clients expect)."""
    from pygls.uris import from_fs_path

    return from_fs_path(path) or "file://" + path


@dataclass
class Document:
    uri: str
    text: str
    version: int | None
    language_id: str = "kiv"
    encoding: str = UTF16
    _lines: LineIndex | None = field(default=None, repr=False)

    @property
    def path(self) -> str | None:
        return path_of(self.uri)

    @property
    def lines(self) -> LineIndex:
        if self._lines is None or self._lines.text is not self.text:
            self._lines = LineIndex(self.text, self.encoding)
        return self._lines

    def replace(self, start: tuple[int, int] | None, end: tuple[int, int] | None, new_text: str) -> None:
        """Applies one change: the range from `start` to `end` (editor places) replaced by
        `new_text`, or the whole text when there is no range."""
        new_text = clean_text(new_text)
        if start is None or end is None:
            self.text = new_text
            return
        lines = self.lines
        first = lines.offset(*start)
        last = lines.offset(*end)
        if last < first:
            first, last = last, first
        self.text = self.text[:first] + new_text + self.text[last:]


class Documents:
    """The open documents by URI."""

    def __init__(self) -> None:
        self._by_uri: dict[str, Document] = {}
        self.encoding = UTF16

    def open(self, uri: str, text: str, version: int | None, language_id: str = "kiv") -> Document:
        document = Document(uri, clean_text(text), version, language_id, self.encoding)
        self._by_uri[uri] = document
        return document

    def get(self, uri: str) -> Document | None:
        return self._by_uri.get(uri)

    def close(self, uri: str) -> Document | None:
        return self._by_uri.pop(uri, None)

    def __iter__(self):
        return iter(list(self._by_uri.values()))

    def by_path(self, path: str) -> Document | None:
        for document in self._by_uri.values():
            if document.path == path:
                return document
        return None
