"""Hover: what a name is. For a declaration its kind, namespace and id, and what its kind
adds (a resource's unit and the unit's dimension, a version where one is written, a
policy's kind, modality, priority and its result on the model as it is now); for a unit
its dimension and base; for a namespace how many declarations it holds."""

from __future__ import annotations

from lsprotocol import types

from kiv.lsp.index import Symbol
from kiv.lsp.lexer import IDENTIFIER, VERSION, string_value, tokenize
from kiv.lsp.outline import REFERENCE, UNIT, classify
from kiv.lsp.project import EVALUATION_SECONDS, Snapshot
from kiv.lsp.resolve import Target
from kiv.lsp.vocabulary import BUILTIN_UNITS

_BUILTIN = {symbol: (name, dimension, base) for symbol, name, dimension, base in BUILTIN_UNITS}
_KIND_TITLE = {"concept_change": "concept change"}


def _declaration_words(snapshot: Snapshot, symbol: Symbol):
    file = snapshot.files.get(symbol["path"])
    if file is None:
        return None, []
    start, end = file.offsets(symbol["range"])
    return file, classify(tokenize(file.text, start, end))


def _written_version(words) -> str | None:
    """The version written right after `v` in the declaration's own header (not the one of
    `@replaces`)."""
    after_replaces = False
    for index, word in enumerate(words):
        token = word.token
        if token.kind == IDENTIFIER and token.text.lower() == "replaces":
            after_replaces = True
        elif token.kind == VERSION and index > 0 and words[index - 1].token.text.lower() == "v":
            if not after_replaces:
                return token.text
            after_replaces = False
        elif token.text == "@":
            after_replaces = False
    return None


def _unit_lines(snapshot: Snapshot, symbol: str) -> list[str]:
    if symbol in _BUILTIN:
        name, dimension, base = _BUILTIN[symbol]
        return [f"unit `{symbol}` ({name}), dimension {dimension}, base unit `{base}`"]
    declared = snapshot.names.named("unit", symbol)
    if not declared:
        return [f"unit `{symbol}` (not declared; counted as a Count)"]
    _, words = _declaration_words(snapshot, declared[0])
    dimension = next((string_value(w.token.text) for w in words if w.role == REFERENCE and w.kind == "dimension"),
                     "?")
    base = next((string_value(w.token.text) for w in words if w.role == UNIT), "?")
    return [f"unit `{symbol}`, dimension {dimension}, base unit `{base}`"]


def _policy_lines(snapshot: Snapshot, symbol: Symbol) -> list[str]:
    record = snapshot.policy(symbol["namespace"], symbol["name"])
    if record is None:
        return ["result: not evaluated (the model has errors)"]
    lines = [f"{record['kind']} · {record['modality']} · priority {record['priority']} · v{record['version']}"]
    outcome = snapshot.outcome(symbol["namespace"], symbol["name"])
    if outcome is None:
        return lines
    if outcome.get("timed_out"):
        lines.append(f"result: not evaluated (it takes longer than {EVALUATION_SECONDS} s)")
        return lines
    if outcome["error"] is not None:
        lines.append(f"result: error: {outcome['error']}")
        return lines
    result = outcome["result"]
    state = result.is_satisfied_tristate
    verdict = "unknown" if state is None else "satisfied" if state else "violated"
    violations = len(result.violations)
    lines.append(f"result: **{verdict}**" + (f" ({violations} violation{'s' if violations != 1 else ''})"
                                              if violations else ""))
    return lines


def symbol_markdown(snapshot: Snapshot, symbol: Symbol) -> str:
    kind = symbol["kind"]
    title = f"**{_KIND_TITLE.get(kind, kind)}** `{symbol['name']}`"
    file, words = _declaration_words(snapshot, symbol)
    version = _written_version(words)
    if kind == "policy":
        version = None  # the record has it
    if version is not None:
        title += f" v{version}"
    lines = [f"namespace `{symbol['namespace']}`"]
    if symbol["id"] is not None:
        lines.append(f"id `{symbol['id']}`")
    if kind == "resource":
        unit = next((w.token.text for w in words if w.role == UNIT and w.token.kind == IDENTIFIER), None)
        if unit is None:
            lines.append("unit: none written (units)")
        else:
            lines.extend(_unit_lines(snapshot, unit))
    elif kind == "unit":
        lines.extend(_unit_lines(snapshot, symbol["name"]))
    elif kind == "instance":
        entity = next((string_value(w.token.text) for w in words if w.role == REFERENCE and w.kind == "entity"), None)
        if entity is not None:
            lines.append(f"instance of `{entity}`")
    elif kind == "policy":
        lines.extend(_policy_lines(snapshot, symbol))
    return title + "\n\n" + "  \n".join(lines)


def hover(snapshot: Snapshot, target: Target, range_: types.Range) -> types.Hover | None:
    if target.what == "unit":
        text = "  \n".join(_unit_lines(snapshot, target.name))
    elif target.what == "namespace":
        count = sum(file.namespace_sizes.get(target.name, 0) for file in snapshot.files.values())
        text = f"**namespace** `{target.name}`: {count} declaration{'s' if count != 1 else ''}"
    elif not target.symbols:
        return None
    elif len(target.symbols) > 1:
        places = ", ".join(f"`{symbol['namespace']}`" for symbol in target.symbols)
        text = f"`{target.name}` is ambiguous: declared in namespaces {places}"
    else:
        text = symbol_markdown(snapshot, target.symbols[0])
    return types.Hover(contents=types.MarkupContent(kind=types.MarkupKind.Markdown, value=text), range=range_)

