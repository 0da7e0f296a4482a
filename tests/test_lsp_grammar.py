"""The TextMate grammar shipped for editors (editors/kiv.tmLanguage.json): JSON as editors
read it, written from the language server's own vocabulary by editors/make_grammar.py
(the file may not drift from it), every pattern read by Oniguruma (the engine of VS Code
and TextMate; Python's `re` where it is not installed), and a model's words given the
scopes themes colour: keywords, strings, numbers, comments, units and annotations.

The tokenizer below applies the grammar as TextMate engines do: line by line, at each
place the rule whose match starts first (the first listed on a tie, a region's end before
its patterns), regions pushed at their begin and popped at their end."""

from __future__ import annotations

import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

from kiv.lsp.vocabulary import (
    ANNOTATIONS,
    BOOLEANS,
    CLAUSE_WORDS,
    COLLECTIONS,
    DECLARATION_CLAUSES,
    DECLARATIONS,
    FILE_WORDS,
    FUNCTIONS,
    OPERATOR_WORDS,
    POLICY_KINDS,
    POLICY_MODALITIES,
    QUANTIFIERS,
)

try:
    import onigurumacffi
except ImportError:  # Python's re reads the same patterns (the grammar keeps to what both read)
    onigurumacffi = None

ROOT = Path(__file__).resolve().parents[1]
GRAMMAR_PATH = ROOT / "editors" / "kiv.tmLanguage.json"


def compile_pattern(pattern: str):
    return onigurumacffi.compile(pattern) if onigurumacffi is not None else re.compile(pattern)


@pytest.fixture(scope="module")
def grammar() -> dict:
    return json.loads(GRAMMAR_PATH.read_text(encoding="utf-8"))


class Tokenizer:
    def __init__(self, grammar: dict):
        self.grammar = grammar
        self.compiled: dict[str, object] = {}

    def regex(self, pattern: str):
        if pattern not in self.compiled:
            self.compiled[pattern] = compile_pattern(pattern)
        return self.compiled[pattern]

    def expand(self, patterns: list[dict]) -> list[dict]:
        """The rules of `patterns`, includes replaced by what they name."""
        rules = []
        for pattern in patterns:
            if "include" in pattern:
                name = pattern["include"]
                target = self.grammar if name == "$self" else self.grammar["repository"][name.removeprefix("#")]
                rules.extend([target] if "match" in target or "begin" in target else self.expand(target["patterns"]))
            else:
                rules.append(pattern)
        return rules

    def scopes(self, text: str) -> list[tuple[str, ...]]:
        """The scopes of each character of `text`."""
        found: list[tuple[str, ...]] = []
        # The open regions: (the region's rule, its rules, its scopes); the file first.
        stack: list[tuple[dict, list[dict], tuple[str, ...]]] = [
            (self.grammar, self.expand(self.grammar["patterns"]), ("source.kiv",))]
        for line in text.split("\n"):
            here = [stack[-1][2]] * (len(line) + 1)
            subject = line + "\n"
            at = 0
            while at <= len(line):
                region, rules, scopes = stack[-1]
                best = None
                if "end" in region and (match := self.regex(region["end"]).search(subject, at)) is not None:
                    best = (match.start(), match, None)
                for rule in rules:
                    match = self.regex(rule.get("match") or rule["begin"]).search(subject, at)
                    if match is not None and (best is None or match.start() < best[0]):
                        best = (match.start(), match, rule)
                if best is None:
                    here[at:] = [scopes] * (len(here) - at)
                    break
                start, match, rule = best
                here[at:start] = [scopes] * (start - at)
                if rule is None:
                    self.paint(here, match, scopes, region.get("endCaptures", {}))
                    stack.pop()
                else:
                    inner = scopes + tuple(rule.get("name", "").split())
                    self.paint(here, match, inner, rule.get("captures" if "match" in rule else "beginCaptures", {}))
                    if "begin" in rule:
                        stack.append((rule, self.expand(rule.get("patterns", [])), inner))
                # A rule that matched nothing moves on by a character (a region's ends do not).
                at = match.end() if match.end() > at or rule is None or "begin" in rule else at + 1
            found.extend(here[:len(line) + 1])
        return found

    @staticmethod
    def paint(here, match, scopes, captures) -> None:
        here[match.start():match.end()] = [scopes] * (match.end() - match.start())
        for group, capture in sorted(captures.items(), key=lambda item: int(item[0])):
            start, end = match.span(int(group))
            if start >= 0 and end > start:
                here[start:end] = [scopes + tuple(capture.get("name", "").split())] * (end - start)


SAMPLE = r'''@namespace "logistics"
import { Depot as Hub } from "core"
// Depots and Entity "words" in a comment
Entity "Warehouse" v1.0.0 @replaces "Depot" v0.9.0 in logistics
Resource "Pallet" @changes ["size"] units in logistics
RESOURCE "Money" USD
Flow "Pallet" @cadence "daily" from "Warehouse" to "Store" quantity 40.5
Unit "crate" of "Count" factor 12 base "pallet"
Metric "throughput" as: sum(f in flows over last 7 "days": f.quantity) @unit "crate" @severity "warning"
Policy max_load per Constraint Obligation priority 1 @rationale "Safe\n" as:
    forall f in flows: (f.quantity as "kg" <= 40 "kg" and @order_1.qty >= 1)
Instance order_1 of "Warehouse" { qty: 3, note: """two
lines with Entity""" }
Projection "p" for protobuf { Resource "Pallet" { message: "Stock" } }
'''

# (a text of SAMPLE, which of its occurrences, the scope all its characters carry)
EXPECTED = [
    ("namespace", 0, "storage.type.annotation.kiv"),
    ('"logistics"', 0, "entity.name.namespace.kiv"),
    ("import", 0, "keyword.declaration.kiv"),
    ("Hub", 0, "variable.other.alias.kiv"),
    ('"core"', 0, "entity.name.namespace.kiv"),
    ('// Depots and Entity "words" in a comment', 0, "comment.line.double-slash.kiv"),
    ("Entity", 1, "keyword.declaration.kiv"),
    ('"Warehouse"', 0, "string.quoted.double.kiv"),
    ("v", 1, "keyword.other.version.kiv"),
    ("1.0.0", 0, "constant.numeric.version.kiv"),
    ("replaces", 0, "storage.type.annotation.kiv"),
    ("logistics", 2, "entity.name.namespace.kiv"),
    ("Resource", 0, "keyword.declaration.kiv"),
    ("changes", 0, "storage.type.annotation.kiv"),
    ("units", 0, "entity.name.type.unit.kiv"),
    ("RESOURCE", 0, "keyword.declaration.kiv"),
    ("USD", 0, "entity.name.type.unit.kiv"),
    ("cadence", 0, "storage.type.annotation.kiv"),
    ("from", 1, "keyword.other.kiv"),
    ("40.5", 0, "constant.numeric.kiv"),
    ('"crate"', 0, "entity.name.type.unit.kiv"),
    ("12", 0, "constant.numeric.kiv"),
    ('"pallet"', 0, "entity.name.type.unit.kiv"),
    ("sum", 0, "support.function.kiv"),
    ("flows", 0, "variable.language.collection.kiv"),
    ("over", 0, "keyword.other.kiv"),
    ('"days"', 0, "entity.name.type.unit.kiv"),
    ('"crate"', 1, "entity.name.type.unit.kiv"),
    ("severity", 0, "storage.type.annotation.kiv"),
    ('"warning"', 0, "string.quoted.double.kiv"),
    ("Constraint", 0, "storage.modifier.policy.kiv"),
    ("\\n", 0, "constant.character.escape.kiv"),
    ("forall", 0, "keyword.control.quantifier.kiv"),
    ('"kg"', 0, "entity.name.type.unit.kiv"),
    ('"kg"', 1, "entity.name.type.unit.kiv"),
    ("<=", 0, "keyword.operator.kiv"),
    ("and", 1, "keyword.operator.word.kiv"),
    ("quantity", 2, "source.kiv"),
    ("order_1", 0, "variable.other.instance.kiv"),
    ('"""two\nlines with Entity"""', 0, "string.quoted.triple.kiv"),
    ("protobuf", 0, "support.constant.format.kiv"),
    ("message", 0, "source.kiv"),
]


def scopes_of(tokenizer: Tokenizer, text: str, needle: str, occurrence: int) -> set[tuple[str, ...]]:
    at = -1
    for _ in range(occurrence + 1):
        at = text.index(needle, at + 1)
    scopes = tokenizer.scopes(text)
    return {scopes[index] for index in range(at, at + len(needle)) if text[index] != "\n"}


@pytest.mark.parametrize("needle, occurrence, scope", EXPECTED)
def test_the_words_of_a_model_get_the_scopes_themes_colour(grammar, needle, occurrence, scope):
    found = scopes_of(Tokenizer(grammar), SAMPLE, needle, occurrence)
    if scope == "source.kiv":  # nothing but the file's scope
        assert found == {("source.kiv",)}
    else:
        assert all(scope in scopes for scopes in found), found


def vocabulary_lines() -> list[tuple[str, str]]:
    """Each word of the server's vocabulary as it stands in a model, with the part that must
    be coloured."""
    lines = []
    for word in [*DECLARATIONS, *FILE_WORDS, *DECLARATION_CLAUSES, *CLAUSE_WORDS, *OPERATOR_WORDS, *QUANTIFIERS,
                 *COLLECTIONS, *BOOLEANS, *POLICY_KINDS, *POLICY_MODALITIES]:
        if word != "v":  # a version's `v`, coloured before a version only
            lines.append((f"x {word.upper()} y", word.upper()))
    lines += [(f"{word}(flows)", word) for word in FUNCTIONS]
    lines += [(f'@{name} "x"', name) for names in ANNOTATIONS.values() for name in names]
    return lines


@pytest.mark.parametrize("line, word", vocabulary_lines())
def test_every_word_of_the_vocabulary_is_coloured_in_any_case(grammar, line, word):
    found = scopes_of(Tokenizer(grammar), line, word, 0)
    assert len(found) == 1, found
    (scopes,) = found
    assert scopes[-1].split(".")[0] in ("keyword", "storage", "support", "constant", "variable"), scopes


def patterns(value):
    if isinstance(value, dict):
        for key, inner in value.items():
            if key in ("match", "begin", "end"):
                yield inner
            else:
                yield from patterns(inner)
    elif isinstance(value, list):
        for inner in value:
            yield from patterns(inner)


def test_the_file_is_the_grammar_written_from_the_vocabulary(grammar):
    assert grammar["scopeName"] == "source.kiv" and grammar["fileTypes"] == ["kiv"]
    every = list(patterns(grammar))
    for pattern in every:
        compile_pattern(pattern)
    assert len(every) > 30
    written = subprocess.run([sys.executable, str(ROOT / "editors" / "make_grammar.py"), "--print"],
                             capture_output=True, text=True, check=True).stdout
    assert written == GRAMMAR_PATH.read_text(encoding="utf-8"), "run python editors/make_grammar.py"


def test_the_vs_code_extension_declares_the_language_with_this_grammar(grammar):
    folder = ROOT / "editors" / "vscode"
    manifest = json.loads((folder / "package.json").read_text(encoding="utf-8"))
    (language,) = manifest["contributes"]["languages"]
    (declared,) = manifest["contributes"]["grammars"]
    assert language["extensions"] == [".kiv"] and declared["language"] == language["id"] == "kiv"
    assert declared["scopeName"] == grammar["scopeName"] and declared["path"] == "./" + GRAMMAR_PATH.name
    settings = json.loads((folder / language["configuration"]).read_text(encoding="utf-8"))
    assert settings["comments"] == {"lineComment": "//"}
