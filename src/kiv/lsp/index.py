"""What the server knows about a built workspace: the declarations of each file (from
`Workspace.symbols`, kept per file and reused while the file's text does not change),
the names by kind across all files, and name resolution as lowering does it (an import
alias, a wildcard alias's "alias.Name", the name in the file's own namespace, else the
only declaration of that name anywhere)."""

from __future__ import annotations

from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import Any

from kiv.lsp.lexer import IDENTIFIER, STRING, string_value, tokenize
from kiv.lsp.outline import ALIAS, DECLARATION_KEYWORD, NAMESPACE, REFERENCE, classify
from kiv.lsp.text import LineIndex

Symbol = dict[str, Any]  # as Workspace.symbols gives it: path, kind, name, namespace, id, range, name_range

# The kinds a reference can name, and the order an import looks them up in.
NAMED_KINDS = ("entity", "resource", "role")


@dataclass(frozen=True, slots=True)
class Imports:
    aliases: dict[str, tuple[str, str]]  # alias -> (namespace, name)
    wildcards: dict[str, str]  # alias -> namespace


def read_imports(text: str, end: int) -> Imports:
    """The imports written in text[:end] (the file header)."""
    aliases: dict[str, tuple[str, str]] = {}
    wildcards: dict[str, str] = {}
    items: list[tuple[str, str]] = []  # (name, alias) of the import being read
    wildcard: str | None = None
    for word in classify(tokenize(text, 0, end)):
        token = word.token
        if word.role == DECLARATION_KEYWORD:
            items, wildcard = [], None
        elif word.declaration != "import":
            continue
        elif word.role == REFERENCE and token.kind == IDENTIFIER:
            items.append((token.text, token.text))
        elif word.role == ALIAS and items:
            items[-1] = (items[-1][0], token.text)
        elif word.role == NAMESPACE and token.kind == IDENTIFIER:
            wildcard = token.text
        elif word.role == NAMESPACE and token.kind == STRING:
            module = string_value(token.text)
            for name, alias in items:
                aliases[alias] = (module, name)
            if wildcard is not None:
                wildcards[wildcard] = module
            items, wildcard = [], None
    return Imports(aliases, wildcards)


class FileIndex:
    """The declarations of one file as built, with the text they were built from."""

    def __init__(self, path: str, text: str, symbols: list[Symbol], encoding: str):
        self.path = path
        self.text = text
        self.symbols = symbols
        self.lines = LineIndex(text, encoding)
        self._imports: Imports | None = None
        self._namespace: str | None = None

    def offsets(self, module_range: tuple[int, int, int, int]) -> tuple[int, int]:
        line, column, end_line, end_column = module_range
        return self.lines.module_offset(line, column), self.lines.module_offset(end_line, end_column)

    @property
    def header_end(self) -> int:
        """Where the first declaration starts (the header's imports come before it)."""
        if not self.symbols:
            return len(self.text)
        return self.offsets(self.symbols[0]["range"])[0]

    @property
    def imports(self) -> Imports:
        if self._imports is None:
            self._imports = read_imports(self.text, self.header_end)
        return self._imports

    @property
    def namespace(self) -> str:
        """The file's own namespace: that of its declarations that cannot name another."""
        if self._namespace is None:
            found = next((symbol["namespace"] for symbol in self.symbols if symbol["kind"] not in NAMED_KINDS), None)
            if found is None:
                found = next((symbol["namespace"] for symbol in self.symbols if not self._placed_elsewhere(symbol)),
                             "default")
            self._namespace = found
        return self._namespace

    def _placed_elsewhere(self, symbol: Symbol) -> bool:
        """Whether a declaration names its own namespace (`Entity "A" in ops`)."""
        start, end = self.offsets(symbol["range"])
        return any(token.kind == IDENTIFIER and token.text == "in" for token in tokenize(self.text, start, end))

    def symbol_at(self, offset: int) -> Symbol | None:
        """The declaration whose name covers `offset`."""
        for symbol in self.symbols:
            start, end = self.offsets(symbol["name_range"])
            if start <= offset <= end:
                return symbol
        return None

    def declaration_at(self, offset: int) -> Symbol | None:
        """The declaration that covers `offset`."""
        for symbol in self.symbols:
            start, end = self.offsets(symbol["range"])
            if start <= offset <= end:
                return symbol
        return None


class Names:
    """Every declaration of a workspace by kind and name, and by id."""

    def __init__(self, files: Iterable[FileIndex]):
        self.by_kind: dict[str, dict[str, list[Symbol]]] = {}
        self.by_id: dict[str, Symbol] = {}
        self.namespaces: set[str] = set()
        self._sorted: dict[str, list[tuple[str, str]]] = {}
        for file in files:
            for symbol in file.symbols:
                self.by_kind.setdefault(symbol["kind"], {}).setdefault(symbol["name"], []).append(symbol)
                if symbol["id"] is not None:
                    self.by_id.setdefault(symbol["id"], symbol)
                self.namespaces.add(symbol["namespace"])

    def sorted_names(self, kind: str) -> list[tuple[str, str]]:
        """(folded name, name) of every declaration of `kind`, sorted, for prefix search."""
        if kind not in self._sorted:
            self._sorted[kind] = sorted((name.casefold(), name) for name in self.by_kind.get(kind, {}))
        return self._sorted[kind]

    def named(self, kind: str, name: str) -> list[Symbol]:
        return self.by_kind.get(kind, {}).get(name, [])

    def in_namespace(self, kind: str, namespace: str, name: str) -> Symbol | None:
        return next((symbol for symbol in self.named(kind, name) if symbol["namespace"] == namespace), None)

    def resolve(self, kind: str, name: str, file: FileIndex | None, namespace: str | None = None) -> list[Symbol]:
        """The declarations `name`, written in `file` where a `kind` is expected ("any" for
        an entity, else a resource, else a role), refers to: one, or several when it is
        ambiguous, or none."""
        kinds = NAMED_KINDS if kind == "any" else (kind,)
        own = namespace if namespace is not None else file.namespace if file is not None else "default"
        for each in kinds:
            exact = self.in_namespace(each, own, name)
            if exact is not None:
                return [exact]
            if file is not None and each in NAMED_KINDS:
                imports = file.imports
                if name in imports.aliases:
                    module, original = imports.aliases[name]
                    imported = self.in_namespace(each, module, original)
                    if imported is not None:
                        return [imported]
                alias, dot, rest = name.partition(".")
                if dot and alias in imports.wildcards:
                    imported = self.in_namespace(each, imports.wildcards[alias], rest)
                    if imported is not None:
                        return [imported]
            found = self.named(each, name)
            if found:
                return list(found)
        return []

    def first_in(self, kinds: Iterable[str], namespace: str, name: str) -> list[Symbol]:
        for kind in kinds:
            found = self.in_namespace(kind, namespace, name)
            if found is not None:
                return [found]
        return []

    def all(self) -> Iterator[Symbol]:
        for names in self.by_kind.values():
            for symbols in names.values():
                yield from symbols
