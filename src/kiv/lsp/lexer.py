"""The words of a KIV text as the editor needs them: comments, strings, numbers, versions,
identifiers and punctuation, each with its offsets. Whitespace is dropped; a character the
language has no use for is a token of its own, so any text at all can be read (an
unterminated string runs to the end of the text, as it does for the parser).

Keywords are identifiers: the grammar matches them without regard to case, and which
word is a keyword depends on where it stands (see outline.py)."""

from __future__ import annotations

import re
from typing import NamedTuple

COMMENT = "comment"
STRING = "string"  # "..." and """..."""
NUMBER = "number"
VERSION = "version"
IDENTIFIER = "identifier"
PUNCTUATION = "punctuation"
OTHER = "other"

# Each match takes the whitespace before a token with it; `\Z` ends the scan on trailing
# whitespace in one step (without it, every position of a long run of trailing spaces
# would be tried again). A "v" right before a version is a word of its own, as the grammar
# reads `v1.2.0`.
_TOKENS = re.compile(
    r"""[ \t\r\n]*(?:
    (?P<comment>//[^\n]*)
  | (?P<multiline>\"\"\"[\s\S]*?(?:\"\"\"|\Z))
  | (?P<string>"[^"\\]*(?:\\[\s\S][^"\\]*)*(?:"|\\?\Z))
  | (?P<version>[0-9]+\.[0-9]+\.[0-9]+)
  | (?P<number>[0-9]+(?:\.[0-9]+)?)
  | (?P<identifier>[vV](?=[0-9]+\.[0-9]+\.[0-9]+)|[^\W\d]\w*)
  | (?P<punctuation>->|>=|<=|!=|[=<>+\-*/(){}\[\],:.@])
  | (?P<other>[\s\S])
  | \Z)""",
    re.VERBOSE,
)

_KINDS = {"comment": COMMENT, "multiline": STRING, "string": STRING, "version": VERSION, "number": NUMBER,
          "identifier": IDENTIFIER, "punctuation": PUNCTUATION, "other": OTHER}


class Token(NamedTuple):
    kind: str
    start: int
    end: int
    text: str


def tokenize(text: str, start: int = 0, end: int | None = None) -> list[Token]:
    """The tokens of text[start:end], comments included, with offsets into `text`."""
    tokens: list[Token] = []
    append = tokens.append
    kinds = _KINDS
    stop = len(text) if end is None else end
    for match in _TOKENS.finditer(text, start, stop):
        group = match.lastgroup
        if group is not None:
            append(Token(kinds[group], match.start(group), match.end(), match.group(group)))
    return tokens


def string_value(token_text: str) -> str:
    """The text a string token stands for: quotes removed and escapes read (an escape that
    is not one stays as written)."""
    if token_text.startswith('"""'):
        body = token_text[3:-3] if len(token_text) >= 6 and token_text.endswith('"""') else token_text[3:]
        return body
    body = token_text[1:-1] if len(token_text) >= 2 and token_text.endswith('"') else token_text[1:]
    if "\\" not in body:
        return body
    return _ESCAPE.sub(_unescape, body)


_ESCAPE = re.compile(r"\\(?:u\{([0-9A-Fa-f]{1,6})\}|([\\\"nrt]))")
_SIMPLE = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}


def _unescape(match: re.Match[str]) -> str:
    if match.group(1) is not None:
        code = int(match.group(1), 16)
        return chr(code) if code <= 0x10FFFF and not 0xD800 <= code <= 0xDFFF else match.group()
    return _SIMPLE[match.group(2)]


def quote(value: str) -> str:
    """`value` as a string literal that reads back as `value`."""
    escaped = (value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
               .replace("\t", "\\t"))
    return f'"{escaped}"'


IDENTIFIER_PATTERN = re.compile(r"[^\W\d]\w*\Z")


def is_identifier(value: str) -> bool:
    return IDENTIFIER_PATTERN.match(value) is not None
