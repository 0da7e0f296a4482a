"""What the server knows about a built workspace: the declarations of each file (from
`Workspace.symbols`, kept per file and reused while the file's text does not change),
the names by kind across all files, and name resolution as lowering does it (an import
alias, a wildcard alias's "alias.Name", the name in the file's own namespace, else the
only declaration of that name anywhere)."""

from __future__ import annotations

import heapq
from bisect import bisect_left, bisect_right
from collections import Counter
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
        self.by_kind: dict[str, dict[str, list[Symbol]]] = {}
        self.by_id: dict[str, Symbol] = {}
        for symbol in symbols:
            self.by_kind.setdefault(symbol["kind"], {}).setdefault(symbol["name"], []).append(symbol)
            if symbol["id"] is not None:
                self.by_id.setdefault(symbol["id"], symbol)
        self.namespace_sizes = Counter(symbol["namespace"] for symbol in symbols)
        self.namespaces = set(self.namespace_sizes)
        self._sorted: dict[str, list[tuple[str, str]]] = {}
        self._starts: list[int] | None = None
        self._in_order: list[Symbol] = []
        self.answers: dict[str, Any] = {}  # answers that depend on this file alone, once made

    def sorted_names(self, kind: str) -> list[tuple[str, str]]:
        """(folded name, name) of the file's declarations of `kind`, sorted."""
        if kind not in self._sorted:
            self._sorted[kind] = sorted((name.casefold(), name) for name in self.by_kind.get(kind, {}))
        return self._sorted[kind]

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

    @property
    def starts(self) -> list[int]:
        """Where each declaration starts, in order (declarations do not overlap)."""
        if self._starts is None:
            module_offset = self.lines.module_offset
            placed = sorted((module_offset(symbol["range"][0], symbol["range"][1]), index)
                            for index, symbol in enumerate(self.symbols))
            self._in_order = [self.symbols[index] for _, index in placed]
            self._starts = [start for start, _ in placed]
        return self._starts

    def declaration_at(self, offset: int) -> Symbol | None:
        """The declaration that covers `offset`."""
        index = bisect_right(self.starts, offset) - 1
        if index < 0:
            return None
        symbol = self._in_order[index]
        start, end = self.offsets(symbol["range"])
        return symbol if start <= offset <= end else None

    def symbol_at(self, offset: int) -> Symbol | None:
        """The declaration whose name covers `offset`."""
        symbol = self.declaration_at(offset)
        if symbol is None:
            return None
        start, end = self.offsets(symbol["name_range"])
        return symbol if start <= offset <= end else None


class Names:
    """Every declaration of a workspace by kind and name, and by id: the files' own tables,
    looked up file by file, so that a build re-indexes only the files that changed."""

    def __init__(self, files: Iterable[FileIndex]):
        self.files = list(files)
        self._namespaces: set[str] | None = None

    @property
    def namespaces(self) -> set[str]:
        if self._namespaces is None:
            self._namespaces = set().union(*(file.namespaces for file in self.files))
        return self._namespaces

    def named(self, kind: str, name: str) -> list[Symbol]:
        found: list[Symbol] = []
        for file in self.files:
            symbols = file.by_kind.get(kind)
            if symbols is not None and name in symbols:
                found.extend(symbols[name])
        return found

    def by_id(self, id: str) -> Symbol | None:
        for file in self.files:
            if id in file.by_id:
                return file.by_id[id]
        return None

    def names_of(self, kind: str) -> Iterator[str]:
        """The distinct names of `kind`."""
        seen: set[str] = set()
        for file in self.files:
            for name in file.by_kind.get(kind, ()):
                if name not in seen:
                    seen.add(name)
                    yield name

    def starting_with(self, kind: str, folded_prefix: str) -> Iterator[str]:
        """The distinct names of `kind` whose folded form starts with `folded_prefix`, in
        order: each file's sorted names from the prefix on, merged."""
        def from_prefix(ordered: list[tuple[str, str]]) -> Iterator[tuple[str, str]]:
            at = bisect_left(ordered, (folded_prefix,))
            while at < len(ordered) and ordered[at][0].startswith(folded_prefix):
                yield ordered[at]
                at += 1

        previous = None
        for _, name in heapq.merge(*(from_prefix(file.sorted_names(kind)) for file in self.files)):
            if name != previous:
                yield name
            previous = name

    def in_module(self, kind: str, namespace: str) -> Iterator[str]:
        """The distinct names of `kind` declared in `namespace`."""
        seen: set[str] = set()
        for file in self.files:
            if namespace not in file.namespaces:
                continue
            for name, symbols in file.by_kind.get(kind, {}).items():
                if name not in seen and any(symbol["namespace"] == namespace for symbol in symbols):
                    seen.add(name)
                    yield name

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
        for file in self.files:
            yield from file.symbols
