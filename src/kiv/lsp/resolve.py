"""What the word under the cursor names: a declaration (by its own name, or through a
reference in a flow, relation, instance, import, mapping or projection), a unit, or a
namespace.

Policies and metrics keep no places for the names in their expressions, so those are read
here from the text: the object of a member access (`Depot.capacity`) and a string compared
with something (`f.resource = "Fuel"`) name an entity, resource or role when one of that
name resolves; a variable bound by a quantifier or an aggregation names nothing."""

from __future__ import annotations

from dataclasses import dataclass, field

from kiv.lsp.index import FileIndex, Names, Symbol
from kiv.lsp.lexer import COMMENT, IDENTIFIER, STRING, string_value
from kiv.lsp.outline import (
    ALIAS,
    DECLARED_NAME,
    NAMESPACE,
    PROPERTY,
    REFERENCE,
    TEXT,
    UNIT,
    VARIABLE,
    Word,
    word_at,
    words_between,
)

COMPARISONS = {"=", "!=", "<", ">", "<=", ">=", "contains", "startswith", "endswith", "matches", "before", "after",
               "during", "has_role"}
_BINDERS = {"forall", "exists", "exists_unique", "(", "group_by"}
EXPRESSION_DECLARATIONS = ("policy", "metric")


@dataclass
class Target:
    word: Word
    name: str
    what: str  # "symbol", "unit" or "namespace"
    symbols: list[Symbol] = field(default_factory=list)


def _significant(words: list[Word], index: int, step: int) -> Word | None:
    index += step
    while 0 <= index < len(words):
        if words[index].token.kind != COMMENT:
            return words[index]
        index += step
    return None


def _text(word: Word | None) -> str | None:
    if word is None:
        return None
    return word.token.text.lower() if word.token.kind == IDENTIFIER else word.token.text


def expression_names(words: list[Word]) -> list[tuple[Word, str]]:
    """The words of policy and metric expressions that may name a declaration, with the
    name each would name: member access objects and compared strings, less the variables
    the expression binds itself."""
    bound: set[str] = set()
    for index, word in enumerate(words):
        if word.role == VARIABLE and _text(_significant(words, index, 1)) == "in" and \
                _text(_significant(words, index, -1)) in _BINDERS:
            bound.add(word.token.text)
    found = []
    for index, word in enumerate(words):
        if word.declaration not in EXPRESSION_DECLARATIONS:
            continue
        token = word.token
        if word.role == VARIABLE and token.text not in bound and _text(_significant(words, index, 1)) == ".":
            found.append((word, token.text))
        elif token.kind == STRING and word.role == TEXT and (
                _text(_significant(words, index, -1)) in COMPARISONS or
                _text(_significant(words, index, 1)) in COMPARISONS):
            found.append((word, string_value(token.text)))
    return found


def _line_end(text: str, offset: int) -> int:
    end = text.find("\n", offset)
    return len(text) if end < 0 else end


def import_module(text: str, offset: int) -> str | None:
    """The module named by the `from "..."` of the import around `offset`."""
    words = words_between(text, offset, min(len(text), offset + 4000))
    for word in words:
        if word.token.start >= offset and word.role == NAMESPACE and word.token.kind == STRING:
            return string_value(word.token.text)
        if word.token.start > offset and word.declaration != "import":
            break
    return None


def target_at(text: str, offset: int, names: Names, file: FileIndex | None) -> Target | None:
    """The target of the word at `offset` of `text` (the document as the editor has it)."""
    words = words_between(text, offset, _line_end(text, offset))
    word = word_at(words, offset)
    if word is None:
        return None
    token = word.token
    value = string_value(token.text) if token.kind == STRING else token.text
    if word.role == DECLARED_NAME and word.kind is not None:
        declared = [symbol for symbol in names.named(word.kind, value) if file is None or symbol["path"] == file.path]
        if file is not None and file.text == text:
            at = file.symbol_at(offset)
            declared = [at] if at is not None else declared
        return Target(word, value, "symbol", declared or names.named(word.kind, value))
    if word.role == ALIAS:
        return Target(word, value, "symbol", names.resolve("any", value, file))
    if word.role == REFERENCE and word.kind == "any":  # an imported name: looked up in its module
        module = import_module(text, offset)
        found = names.first_in(("entity", "resource", "role"), module, value) if module is not None else []
        return Target(word, value, "symbol", found)
    if word.role == REFERENCE and word.declaration == "instance" and file is not None:
        # An instance's entity type is looked up in the file's own namespace only.
        found = names.in_namespace("entity", file.namespace, value)
        return Target(word, value, "symbol", [found] if found is not None else [])
    if word.role == REFERENCE and word.kind is not None:
        return Target(word, value, "symbol", names.resolve(word.kind, value, file))
    if word.role == UNIT:
        return Target(word, value, "unit", names.named("unit", value))
    if word.role == NAMESPACE:
        return Target(word, value, "namespace")
    if word.role in (VARIABLE, TEXT) and word.declaration in EXPRESSION_DECLARATIONS:
        for candidate, name in expression_names(words):
            if candidate is word:
                found = names.resolve("any", name, file)
                return Target(word, name, "symbol", found) if found else None
    if word.role == PROPERTY:
        return None
    return None
