"""Finding one's way: the declarations of a document and of the workspace, where a name is
declared, everywhere it is used, and renaming it everywhere at once.

The uses come from the module (`Workspace.references`: flows, relations, instances and
imports, with exact places) and, for what the module does not place, from reading the
text of policies and metrics (see resolve.py) and of mapping and projection rules."""

from __future__ import annotations

from collections.abc import Callable, Iterator
from dataclasses import dataclass

from lsprotocol import types

from kiv.lsp.diagnostics import editor_range
from kiv.lsp.index import NAMED_KINDS, FileIndex, Symbol
from kiv.lsp.lexer import IDENTIFIER, STRING, is_identifier, quote, string_value, tokenize
from kiv.lsp.outline import REFERENCE, classify
from kiv.lsp.project import Snapshot
from kiv.lsp.resolve import expression_names
from kiv.lsp.wire import JsonList, module_range

SYMBOL_KINDS = {
    "entity": types.SymbolKind.Class,
    "resource": types.SymbolKind.Struct,
    "role": types.SymbolKind.Interface,
    "flow": types.SymbolKind.Event,
    "relation": types.SymbolKind.Property,
    "instance": types.SymbolKind.Object,
    "pattern": types.SymbolKind.String,
    "policy": types.SymbolKind.Function,
    "metric": types.SymbolKind.Number,
    "concept_change": types.SymbolKind.Key,
    "dimension": types.SymbolKind.TypeParameter,
    "unit": types.SymbolKind.Constant,
    "mapping": types.SymbolKind.Module,
    "projection": types.SymbolKind.Package,
}
WORKSPACE_SYMBOL_LIMIT = 1000
# Declarations whose text is searched for names the module does not place.
_SEARCHED_KINDS = ("policy", "metric", "mapping", "projection")


class RenameError(Exception):
    """A rename that cannot be done; the message says why."""


def symbol_range(file: FileIndex, module_range: tuple[int, int, int, int]) -> types.Range:
    return editor_range(file.lines, *module_range)


def offsets_range(file: FileIndex, start: int, end: int) -> types.Range:
    return types.Range(types.Position(*file.lines.position(start)), types.Position(*file.lines.position(end)))


def document_symbols(file: FileIndex) -> JsonList:
    """The DocumentSymbol of every declaration of the file, as JSON (see wire.py), made
    once per build of the file: editors ask for them after every edit, and a file of
    thousands of declarations asked many times while being typed in answers them all
    from one reading."""
    found = file.answers.get("document_symbols")
    if found is None:
        found = file.answers["document_symbols"] = _document_symbols(file)
    return found


def _document_symbols(file: FileIndex) -> JsonList:
    found = JsonList()
    lines = file.lines
    kinds = {kind: symbol_kind.value for kind, symbol_kind in SYMBOL_KINDS.items()}
    other = types.SymbolKind.Variable.value
    for symbol in file.symbols:
        kind = symbol["kind"]
        found.append({
            "name": symbol["name"] or "(unnamed)",
            "detail": kind.replace("_", " ") + " in " + symbol["namespace"],
            "kind": kinds.get(kind, other),
            "range": module_range(lines, *symbol["range"]),
            "selectionRange": module_range(lines, *symbol["name_range"]),
        })
    return found


def _matches(query: str, name: str) -> bool:
    """Whether the letters of `query` appear in `name` in order (any case)."""
    at = 0
    for character in query:
        at = name.find(character, at)
        if at < 0:
            return False
        at += 1
    return True


def workspace_symbols(snapshots: list[Snapshot], query: str, uri_of: Callable[[str], str]) \
        -> list[types.WorkspaceSymbol]:
    folded = query.casefold()
    found: list[types.WorkspaceSymbol] = []
    for snapshot in snapshots:
        for file in snapshot.files.values():
            for symbol in file.symbols:
                if not _matches(folded, symbol["name"].casefold()):
                    continue
                found.append(types.WorkspaceSymbol(
                    name=symbol["name"] or "(unnamed)",
                    kind=SYMBOL_KINDS.get(symbol["kind"], types.SymbolKind.Variable),
                    location=types.Location(uri_of(file.path), symbol_range(file, symbol["name_range"])),
                    container_name=symbol["namespace"],
                ))
                if len(found) >= WORKSPACE_SYMBOL_LIMIT:
                    return found
    return found


def declaration_location(snapshot: Snapshot, symbol: Symbol, uri_of: Callable[[str], str]) -> types.Location | None:
    file = snapshot.files.get(symbol["path"])
    if file is None:
        return None
    return types.Location(uri_of(file.path), symbol_range(file, symbol["name_range"]))


@dataclass(frozen=True, slots=True)
class Use:
    """A place where a declaration's name is written."""

    path: str
    start: int
    end: int
    declaration: bool = False


def _module_uses(snapshot: Snapshot, target: Symbol) -> Iterator[Use]:
    for reference in snapshot.references():
        if reference["target_id"] != target["id"]:
            continue
        file = snapshot.files.get(reference["path"])
        if file is not None:
            yield Use(file.path, *file.offsets(reference["range"]))


def _spellings(file: FileIndex, target: Symbol) -> set[str]:
    """How `target` can be written in `file`: its name, an alias of it, "wildcard.Name"."""
    spellings = {target["name"]}
    imports = file.imports
    for alias, (module, name) in imports.aliases.items():
        if module == target["namespace"] and name == target["name"]:
            spellings.add(alias)
    for alias, module in imports.wildcards.items():
        if module == target["namespace"]:
            spellings.add(f"{alias}.{target['name']}")
    return spellings


def _text_uses(snapshot: Snapshot, target: Symbol) -> Iterator[Use]:
    """Uses in policies and metrics (member access objects, compared strings) and in
    mapping and projection rules, found by reading their text."""
    for file in snapshot.files.values():
        spellings = None
        for symbol in file.symbols:
            if symbol["kind"] not in _SEARCHED_KINDS:
                continue
            if spellings is None:
                spellings = _spellings(file, target)
            start, end = file.offsets(symbol["range"])
            if not any(spelling in file.text[start:end] for spelling in spellings):
                continue
            words = classify(tokenize(file.text, start, end))
            if symbol["kind"] in ("policy", "metric"):
                candidates = [(word, name, "any") for word, name in expression_names(words)]
            else:
                candidates = [(word, string_value(word.token.text), word.kind) for word in words
                              if word.role == REFERENCE and word.kind in NAMED_KINDS]
            for word, name, kind in candidates:
                if name not in spellings:
                    continue
                resolved = snapshot.names.resolve(kind or "any", name, file, symbol["namespace"])
                if len(resolved) == 1 and resolved[0]["id"] == target["id"]:
                    yield Use(file.path, word.token.start, word.token.end)


def uses(snapshot: Snapshot, target: Symbol, include_declaration: bool) -> list[Use]:
    found: list[Use] = []
    if include_declaration:
        file = snapshot.files.get(target["path"])
        if file is not None:
            found.append(Use(file.path, *file.offsets(target["name_range"]), declaration=True))
    if target["kind"] in NAMED_KINDS and target["id"] is not None:
        found.extend(_module_uses(snapshot, target))
        found.extend(_text_uses(snapshot, target))
    unique = sorted(set(found), key=lambda use: (use.path, use.start, not use.declaration))
    return unique


def locations(snapshot: Snapshot, found: list[Use], uri_of: Callable[[str], str]) -> list[types.Location]:
    return [types.Location(uri_of(use.path), offsets_range(snapshot.files[use.path], use.start, use.end))
            for use in found]


def rename_edits(snapshot: Snapshot, target: Symbol, new_name: str, uri_of: Callable[[str], str]) \
        -> types.WorkspaceEdit:
    """The edits that rename `target` to `new_name` where it is declared and used. An alias
    keeps its own name; a wildcard alias's "alias.Name" becomes "alias.New"."""
    if target["kind"] not in NAMED_KINDS:
        raise RenameError(f"Only entities, resources and roles can be renamed, not a {target['kind']}")
    if not new_name or new_name.strip() != new_name:
        raise RenameError(f"'{new_name}' cannot be a name")
    old = target["name"]
    changes: dict[str, list[types.TextEdit]] = {}
    for use in uses(snapshot, target, include_declaration=True):
        file = snapshot.files[use.path]
        written = file.text[use.start:use.end]
        tokens = tokenize(written)
        if len(tokens) != 1:
            continue
        token = tokens[0]
        if token.kind == STRING:
            value = string_value(token.text)
            if value == old:
                replacement = quote(new_name)
            elif value.endswith("." + old) and value[: -len(old) - 1] in file.imports.wildcards:
                replacement = quote(value[: -len(old)] + new_name)
            else:
                continue  # an alias
        elif token.kind == IDENTIFIER:
            if token.text != old:
                continue  # an alias
            if not is_identifier(new_name):
                line = file.lines.module_position(use.start)[0]
                raise RenameError(f"'{new_name}' is not an identifier, and '{old}' is written as one in "
                                  f"{use.path}:{line}")
            replacement = new_name
        else:
            continue
        changes.setdefault(uri_of(use.path), []).append(
            types.TextEdit(offsets_range(file, use.start, use.end), replacement))
    return types.WorkspaceEdit(changes=changes)
