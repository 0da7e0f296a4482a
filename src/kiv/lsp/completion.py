"""Completion from where the cursor stands: declaration keywords where a declaration can
begin, annotation names after "@" (those of the declaration they are in), declared names
inside the strings that refer to them (entities after `from`/`to`/`of`, resources as a
flow's subject, roles in relations, ...), units after a resource's name, namespaces after
`in` and in imports, and the names a module exports inside an import's braces.

Answers come from the document's text and the last index of the workspace, without
waiting for a build; long lists are cut at LIMIT and marked incomplete, so that typing
more narrows them on the server."""

from __future__ import annotations

from collections.abc import Iterable

from lsprotocol import types

from kiv.lsp.index import NAMED_KINDS, Names
from kiv.lsp.lexer import IDENTIFIER, STRING, Token, is_identifier, quote, string_value, tokenize
from kiv.lsp.outline import (
    ANNOTATION,
    NAMESPACE,
    REFERENCE,
    TEXT,
    UNIT,
    Word,
    classify,
    declaration_start,
)
from kiv.lsp.resolve import import_module
from kiv.lsp.text import LineIndex
from kiv.lsp.vocabulary import ANNOTATIONS, BUILTIN_DIMENSIONS, BUILTIN_UNITS, DECLARATIONS, PROFILES

LIMIT = 200

_ITEM_KINDS = {
    "entity": types.CompletionItemKind.Class,
    "resource": types.CompletionItemKind.Struct,
    "role": types.CompletionItemKind.Interface,
    "policy": types.CompletionItemKind.Function,
    "instance": types.CompletionItemKind.Variable,
    "dimension": types.CompletionItemKind.TypeParameter,
    "unit": types.CompletionItemKind.Unit,
    "namespace": types.CompletionItemKind.Module,
    "keyword": types.CompletionItemKind.Keyword,
    "annotation": types.CompletionItemKind.Property,
}


class Candidates:
    """Completion candidates for one place, each (label, what it is, detail)."""

    def __init__(self, prefix: str):
        self.prefix = prefix
        self.folded = prefix.casefold()
        self.items: dict[str, tuple[str, str]] = {}
        self.incomplete = False

    def add(self, label: str, what: str, detail: str = "") -> None:
        if label in self.items or not label.casefold().startswith(self.folded):
            return
        if len(self.items) >= LIMIT:
            self.incomplete = True
            return
        self.items[label] = (what, detail)

    def add_all(self, labels: Iterable[str], what: str, detail: str = "") -> None:
        for label in labels:
            self.add(label, what, detail)
            if self.incomplete:
                return

    def add_names(self, names: Names, kind: str) -> None:
        """The declared names of `kind` that start with the prefix (any case), in order."""
        for name in names.starting_with(kind, self.folded):
            self.add(name, kind)
            if self.incomplete:
                return


def _significant_before(words: list[Word], index: int) -> Word | None:
    index -= 1
    while index >= 0 and words[index].role == "comment":
        index -= 1
    return words[index] if index >= 0 else None


def _string_end(text: str, offset: int) -> tuple[int, bool]:
    """Where the string around `offset` ends on its line, and whether a closing quote is
    already there."""
    at = offset
    while at < len(text) and text[at] not in '"\n\r':
        at += 1 + (text[at] == "\\")
    at = min(at, len(text))
    return at, at < len(text) and text[at] == '"'


def _namespaces(names: Names) -> list[str]:
    return sorted(names.namespaces)


def _units(names: Names) -> list[str]:
    declared = list(names.names_of("unit"))
    return declared + [symbol for symbol, *_ in BUILTIN_UNITS]


def _string_candidates(word: Word, names: Names, text: str, offset: int, candidates: Candidates,
                       annotation: str | None) -> None:
    if word.role == REFERENCE and word.kind in (*NAMED_KINDS, "policy", "instance"):
        candidates.add_names(names, word.kind)
    elif word.role == REFERENCE and word.kind == "dimension":
        candidates.add_all(BUILTIN_DIMENSIONS, "dimension")
        candidates.add_all(names.names_of("dimension"), "dimension")
    elif word.role == NAMESPACE:
        candidates.add_all(_namespaces(names), "namespace")
    elif word.role == UNIT:
        candidates.add_all(_units(names), "unit")
    elif word.role == TEXT and annotation == "profile":
        candidates.add_all(PROFILES, "keyword", "profile")
    elif word.role == TEXT and annotation == "replaces":
        candidates.add_names(names, "entity")


def _identifier_candidates(word: Word, names: Names, text: str, offset: int, candidates: Candidates,
                           annotation_context: str | None) -> None:
    if word.role == ANNOTATION:
        candidates.add_all(ANNOTATIONS.get(annotation_context, ()), "annotation", "annotation")
        return
    if word.role == REFERENCE and word.kind == "any":
        module = import_module(text, offset)
        for kind in NAMED_KINDS:
            candidates.add_all((name for name in names.in_module(kind, module) if is_identifier(name)), kind,
                               f"{kind} in {module}")
        return
    if word.role == NAMESPACE:
        candidates.add_all((name for name in _namespaces(names) if is_identifier(name)), "namespace")
    if word.role == UNIT:
        candidates.add_all((name for name in _units(names) if is_identifier(name)), "unit")
    if word.starts_declaration:
        candidates.add_all(DECLARATIONS.values(), "keyword", "declaration")
        if word.declaration in (None, "import"):
            candidates.add("import", "keyword", "declaration")
        candidates.add("export", "keyword", "declaration")


def complete(lines: LineIndex, offset: int, names: Names) -> types.CompletionList:
    text = lines.text

    def place(at: int) -> types.Position:
        return types.Position(*lines.position(at))

    anchor = declaration_start(text, offset)
    tokens = tokenize(text, anchor, offset)
    last = tokens[-1] if tokens else None
    inside_string = last is not None and last.kind == STRING and last.end == offset and not _closed(last)
    touching_word = last is not None and last.kind == IDENTIFIER and last.end == offset
    if last is not None and last.kind == "comment" and last.end == offset:
        return types.CompletionList(is_incomplete=False, items=[])
    if not inside_string and not touching_word:
        tokens.append(Token(IDENTIFIER, offset, offset, ""))
    words = classify(tokens)
    word = words[-1]
    before = _significant_before(words, len(words) - 1)
    annotation = None
    if before is not None and before.role == ANNOTATION and before.token.kind == IDENTIFIER:
        annotation = before.token.text.lower()

    items: list[types.CompletionItem] = []
    incomplete = False
    if inside_string:
        prefix = string_value(last.text)  # type: ignore[union-attr]
        candidates = Candidates(prefix)
        _string_candidates(word, names, text, offset, candidates, annotation)
        end, closed = _string_end(text, offset)
        content = types.Range(place(last.start + 1), place(end))  # type: ignore[union-attr]
        for label, (what, detail) in candidates.items.items():
            new_text = quote(label)[1:-1] + ("" if closed else '"')
            items.append(_item(label, what, detail, types.TextEdit(content, new_text), filter_text=label))
        incomplete = candidates.incomplete
    else:
        prefix = word.token.text
        candidates = Candidates(prefix)
        _identifier_candidates(word, names, text, offset, candidates, word.declaration)
        replaced = types.Range(place(word.token.start), place(offset))
        for label, (what, detail) in candidates.items.items():
            items.append(_item(label, what, detail, types.TextEdit(replaced, label)))
        incomplete = candidates.incomplete
        if not prefix:
            # Where a string naming something is expected, offer the names with their quotes.
            quoted = Candidates("")
            expected = classify([*tokens[:-1], Token(STRING, offset, offset, '""')])[-1]
            _string_candidates(expected, names, text, offset, quoted, annotation)
            for label, (what, detail) in quoted.items.items():
                items.append(_item(quote(label), what, detail, types.TextEdit(replaced, quote(label)),
                                   filter_text=quote(label)))
            incomplete = incomplete or quoted.incomplete
    return types.CompletionList(is_incomplete=incomplete, items=items)


def _closed(token: Token) -> bool:
    if token.text.startswith('"""'):
        return len(token.text) >= 6 and token.text.endswith('"""')
    if len(token.text) < 2 or not token.text.endswith('"'):
        return False
    backslashes = len(token.text[1:-1]) - len(token.text[1:-1].rstrip("\\"))
    return backslashes % 2 == 0


def _item(label: str, what: str, detail: str, edit: types.TextEdit, filter_text: str | None = None) \
        -> types.CompletionItem:
    return types.CompletionItem(label=label, kind=_ITEM_KINDS.get(what, types.CompletionItemKind.Text),
                                detail=detail or what, text_edit=edit, filter_text=filter_text,
                                sort_text=("0" if what == "keyword" else "1") + label)
