"""Semantic tokens: every word of a document with what it is (keyword, the name of an
entity, resource or role, string, number, unit, comment, ...), so that any LSP client can
highlight KIV without a grammar of its own. Read from the document's text alone
(outline.py), so highlighting never waits for a build."""

from __future__ import annotations

import re

from kiv.lsp.lexer import STRING, tokenize
from kiv.lsp.outline import (
    ALIAS,
    ANNOTATION,
    COMMENT_ROLE,
    DECLARATION_KEYWORD,
    DECLARED_NAME,
    KEYWORD,
    NAMESPACE,
    NUMBER_ROLE,
    OPERATOR,
    PROPERTY,
    REFERENCE,
    TEXT,
    UNIT,
    VARIABLE,
    Word,
    classify_piece,
    declaration_starts,
)
from kiv.lsp.text import LineIndex, units

TOKEN_TYPES = ["keyword", "class", "struct", "interface", "type", "typeParameter", "namespace", "string", "number",
               "comment", "variable", "property", "function", "decorator", "operator"]
TOKEN_MODIFIERS = ["declaration"]
_TYPE = {name: index for index, name in enumerate(TOKEN_TYPES)}
_DECLARATION = 1

_NAME_TYPES = {"entity": "class", "resource": "struct", "role": "interface", "any": "class", "policy": "function",
               "metric": "function", "dimension": "typeParameter", "unit": "type"}
_ROLE_TYPES = {KEYWORD: "keyword", DECLARATION_KEYWORD: "keyword", ANNOTATION: "decorator", NAMESPACE: "namespace",
               ALIAS: "class", UNIT: "type", TEXT: "string", NUMBER_ROLE: "number", COMMENT_ROLE: "comment",
               VARIABLE: "variable", PROPERTY: "property"}
_OPERATORS = {"=", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "->"}
_BREAK = re.compile(r"\r\n|\r|\n")


def _type_of(word: Word) -> tuple[int, int] | None:
    role = word.role
    if role in (DECLARED_NAME, REFERENCE):
        name = _NAME_TYPES.get(word.kind or "", "variable")
        return _TYPE[name], _DECLARATION if role == DECLARED_NAME else 0
    if role == OPERATOR:
        return (_TYPE["operator"], 0) if word.token.text in _OPERATORS else None
    name = _ROLE_TYPES.get(role)
    return (_TYPE[name], 0) if name is not None else None


def encode(words: list[Word], lines: LineIndex, start: int = 0, end: int | None = None) -> list[int]:
    """The LSP encoding (five numbers per token, each place relative to the one before)
    of the words that overlap text[start:end]; a token across lines is cut at each
    line break."""
    text = lines.text
    encoding = lines.encoding
    starts = lines.editor_starts
    end = len(text) if end is None else end
    data: list[int] = []
    previous_line = previous_column = 0
    line = 0
    # Where in the current line the last column was measured, to measure only what follows.
    measured_offset, measured_column = 0, 0
    for word in words:
        token = word.token
        if token.end <= start or token.start >= end:
            continue
        kind = _type_of(word)
        if kind is None:
            continue
        pieces = [(token.start, token.end)]
        if "\n" in token.text or "\r" in token.text:
            pieces = []
            at = token.start
            for match in _BREAK.finditer(text, token.start, token.end):
                pieces.append((at, match.start()))
                at = match.end()
            pieces.append((at, token.end))
        for piece_start, piece_end in pieces:
            if piece_end <= piece_start:
                continue
            while line + 1 < len(starts) and starts[line + 1] <= piece_start:
                line += 1
                measured_offset, measured_column = starts[line], 0
            if measured_offset < starts[line] or measured_offset > piece_start:
                measured_offset, measured_column = starts[line], 0
            column = measured_column + units(text[measured_offset:piece_start], encoding)
            length = units(text[piece_start:piece_end], encoding)
            measured_offset, measured_column = piece_end, column + length
            delta_line = line - previous_line
            delta_column = column - previous_column if delta_line == 0 else column
            data.extend((delta_line, delta_column, length, kind[0], kind[1]))
            previous_line, previous_column = line, column
    return data


class Chunks:
    """The encoded tokens of one document, kept per piece of text (from one line that
    begins with a declaration keyword to the next), so that after an edit only the pieces
    that changed are read again. Tokens are encoded relative to the one before and every
    piece begins a line, so a piece's numbers do not depend on where it stands, except its
    first token's line, which is set when the pieces are joined.

    A piece is read on its own only where the whole text would start a declaration there
    too: a piece that ends inside brackets, inside a string, or after a word that asks for
    more is read together with the pieces after it (twice as many each time, so that a
    string left open at the top of a large file costs a few readings, not one per line)."""

    def __init__(self) -> None:
        self._encoded: dict[str, tuple[list[int], int, bool]] = {}  # text -> (numbers, last token's line, clean)

    def encode(self, lines: LineIndex) -> list[int]:
        text = lines.text
        bounds = [*declaration_starts(text), len(text)]
        pieces = len(bounds) - 1
        encoded: dict[str, tuple[list[int], int, bool]] = {}
        data: list[int] = []
        previous_line = 0
        starts = lines.editor_starts
        line = 0
        at = 0
        while at < pieces:
            start = bounds[at]
            step = 1
            while True:
                following = min(at + step, pieces)
                piece = text[start:bounds[following]]
                found = encoded.get(piece) or self._encoded.get(piece)
                if found is None:
                    found = _encode_piece(piece, lines.encoding)
                encoded[piece] = found
                if found[2] or following == pieces:
                    break
                step *= 2
            at = following
            numbers, last, _ = found
            if not numbers:
                continue
            while line + 1 < len(starts) and starts[line + 1] <= start:
                line += 1
            first = len(data)
            data.extend(numbers)
            data[first] = line + numbers[0] - previous_line
            previous_line = line + last
        self._encoded = encoded
        return data


def _encode_piece(piece: str, encoding: str) -> tuple[list[int], int, bool]:
    """A piece's numbers, the line of its last token (counted in the piece), and whether
    the text after it can be read on its own."""
    tokens = tokenize(piece)
    words, clean = classify_piece(tokens)
    if tokens and tokens[-1].kind == STRING and tokens[-1].end == len(piece):
        clean = False  # a string still open where the piece ends
    numbers = encode(words, LineIndex(piece, encoding))
    last = 0
    for at in range(0, len(numbers), 5):
        last += numbers[at]
    return numbers, last, clean


def delta(previous: list[int], current: list[int]) -> tuple[int, int, list[int]]:
    """One edit that turns `previous` into `current`: (start, how many numbers to delete,
    the numbers to insert), at token boundaries (multiples of five). The common start and
    end are found a block at a time, so that comparing two large files' tokens costs
    little more than copying them."""
    shorter = min(len(previous), len(current))
    prefix = _common(previous, current, shorter, from_end=False)
    prefix -= prefix % 5
    suffix = _common(previous, current, shorter - prefix, from_end=True)
    suffix -= suffix % 5
    return prefix, len(previous) - prefix - suffix, current[prefix:len(current) - suffix]


_BLOCK = 4096


def _common(first: list[int], second: list[int], limit: int, from_end: bool) -> int:
    """How many numbers `first` and `second` share at their start (or end), at most `limit`."""
    length_first, length_second = len(first), len(second)
    done = 0
    while done < limit:
        step = min(_BLOCK, limit - done)
        if from_end:
            same = first[length_first - done - step:length_first - done] == \
                second[length_second - done - step:length_second - done]
        else:
            same = first[done:done + step] == second[done:done + step]
        if not same:
            break
        done += step
    else:
        return limit
    while done < limit:
        if from_end:
            if first[length_first - 1 - done] != second[length_second - 1 - done]:
                break
        elif first[done] != second[done]:
            break
        done += 1
    return done
