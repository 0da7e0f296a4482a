"""Writes editors/kiv.tmLanguage.json, the TextMate grammar of KIV for editors that
highlight with one (the language server's semantic tokens do the same for any LSP
client). The words come from the vocabulary the language server reads
(src/kiv/lsp/vocabulary.py), so the two never disagree; after changing it, run

    python editors/make_grammar.py            (--print: to standard output instead)

tests/test_lsp_grammar.py fails while the file differs from what this writes.

The patterns keep to what Oniguruma (the engine of VS Code and TextMate) and Python's
`re` read alike. Keywords match in any letter case, as the parser reads them.
"""

from __future__ import annotations

import json
import os
import sys
from pathlib import Path
from typing import Any

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "src"))

from kiv.lsp.vocabulary import (  # noqa: E402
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
    TARGET_FORMATS,
)

GRAMMAR_PATH = HERE / "kiv.tmLanguage.json"

IDENTIFIER = r"[^\W\d]\w*"
STRING = r'"(?:[^"\\]|\\.)*"'
NUMBER = r"\d+(?:\.\d+)?"
UNIT_STRING = "string.quoted.double.kiv entity.name.type.unit.kiv"


def alternation(*groups: Any, skip: tuple[str, ...] = ()) -> str:
    """The words of `groups` as whole words, longest first (so that `exists_unique` is
    not read as `exists`)."""
    found = sorted({word.lower() for group in groups for word in group} - set(skip), key=lambda w: (-len(w), w))
    return r"(?<![\w.])(?:" + "|".join(found) + r")(?![\w])"  # (after a dot, a field: `f.quantity`)


def words(*groups: Any, skip: tuple[str, ...] = ()) -> str:
    """A pattern of the words of `groups` in any letter case."""
    return "(?i)" + alternation(*groups, skip=skip)


def starts_declaration() -> str:
    """Where a declaration starts: a declaration keyword first on its line."""
    keywords = "|".join(sorted({*DECLARATIONS, *FILE_WORDS}, key=lambda w: (-len(w), w)))
    return r"(?=^\s*(?i:" + keywords + r")(?![\w]))"


def annotation_names() -> list[str]:
    return sorted({name for names in ANNOTATIONS.values() for name in names}, key=lambda w: (-len(w), w))


def grammar() -> dict[str, Any]:
    declaration_words = words(DECLARATIONS, FILE_WORDS)
    return {
        "name": "KIV",
        "scopeName": "source.kiv",
        "fileTypes": ["kiv"],
        "patterns": [{"include": "#code"}],
        "repository": {
            "code": {"patterns": [
                {"include": "#comment"},
                {"include": "#annotation"},
                {"include": "#import"},
                {"include": "#resource"},
                {"include": "#unit-declaration"},
                {"include": "#values"},
                {"include": "#keywords"},
                {"include": "#operators"},
            ]},
            "comment": {
                "name": "comment.line.double-slash.kiv",
                "match": r"//.*$",
            },
            "multiline-string": {
                "name": "string.quoted.triple.kiv",
                "begin": r'"""',
                "end": r'"""',
            },
            "string": {
                "name": "string.quoted.double.kiv",
                "begin": r'"',
                "end": r'"',
                "patterns": [
                    {"name": "constant.character.escape.kiv", "match": r'\\(?:[\\"nrt]|u\{[0-9A-Fa-f]{1,6}\})'},
                    {"name": "invalid.illegal.escape.kiv", "match": r"\\."},
                ],
            },
            "annotation": {"patterns": [
                # The namespace of the file.
                {"match": r"(@)\s*(?i:(namespace))(?![\w])\s*(" + STRING + ")",
                 "captures": {"1": {"name": "punctuation.definition.annotation.kiv"},
                              "2": {"name": "storage.type.annotation.kiv"},
                              "3": {"name": "string.quoted.double.kiv entity.name.namespace.kiv"}}},
                # A metric's unit, alone or after a duration.
                {"match": r"(@)\s*(?i:(unit))(?![\w])\s*(" + STRING + ")",
                 "captures": {"1": {"name": "punctuation.definition.annotation.kiv"},
                              "2": {"name": "storage.type.annotation.kiv"},
                              "3": {"name": UNIT_STRING}}},
                {"match": r"(@)\s*(?i:(refresh_interval|window))(?![\w])\s*(-?" + NUMBER + r")\s*(" + STRING + ")",
                 "captures": {"1": {"name": "punctuation.definition.annotation.kiv"},
                              "2": {"name": "storage.type.annotation.kiv"},
                              "3": {"name": "constant.numeric.kiv"},
                              "4": {"name": UNIT_STRING}}},
                # The annotations of the language, and those of flows (any name with a value).
                {"match": r"(@)\s*(?i:(" + "|".join(annotation_names()) + r"))(?![\w])",
                 "captures": {"1": {"name": "punctuation.definition.annotation.kiv"},
                              "2": {"name": "storage.type.annotation.kiv"}}},
                {"match": r"(@)\s*(" + IDENTIFIER + r")(?![\w])(?=\s*(?:[\"\[{\d-]|(?i:true|false)(?![\w])))",
                 "captures": {"1": {"name": "punctuation.definition.annotation.kiv"},
                              "2": {"name": "storage.type.annotation.kiv"}}},
                # In expressions, `@name` is a declared instance.
                {"match": r"(@)(" + IDENTIFIER + ")",
                 "captures": {"1": {"name": "punctuation.definition.variable.kiv"},
                              "2": {"name": "variable.other.instance.kiv"}}},
            ]},
            "import": {
                "name": "meta.import.kiv",
                "begin": r"(?i)(?<![\w])(import)(?![\w])",
                "beginCaptures": {"1": {"name": "keyword.declaration.kiv"}},
                "end": r"(?i)(?<![\w])(from)(?![\w])\s*(" + STRING + ")|" + starts_declaration(),
                "endCaptures": {"1": {"name": "keyword.other.kiv"},
                                "2": {"name": "string.quoted.double.kiv entity.name.namespace.kiv"}},
                "patterns": [
                    {"include": "#comment"},
                    {"match": r"(?i)(?<![\w])(as)(?![\w])\s*(" + IDENTIFIER + ")",
                     "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": "variable.other.alias.kiv"}}},
                    {"name": "entity.name.type.kiv", "match": IDENTIFIER},
                ],
            },
            # A resource's unit: the word after its name and annotations, before `in`.
            "resource": {
                "name": "meta.declaration.resource.kiv",
                "begin": r"(?i)(?<![\w])(resource)(?![\w])(?=\s*\")",
                "beginCaptures": {"1": {"name": "keyword.declaration.kiv"}},
                "end": r"(?=$|[{}]|->)|" + starts_declaration(),
                "patterns": [
                    {"include": "#comment"},
                    {"include": "#annotation"},
                    {"include": "#values"},
                    {"match": r"(?i)(?<![\w])(in)(?![\w])\s+(" + IDENTIFIER + ")",
                     "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": "entity.name.namespace.kiv"}}},
                    {"match": declaration_words, "name": "keyword.declaration.kiv"},
                    {"match": IDENTIFIER, "name": "entity.name.type.unit.kiv"},
                ],
            },
            # A unit's own name and its base unit.
            "unit-declaration": {"patterns": [
                {"match": r"(?i)(?<![\w])(unit)(?![\w])\s*(" + STRING + ")",
                 "captures": {"1": {"name": "keyword.declaration.kiv"}, "2": {"name": UNIT_STRING}}},
                {"match": r"(?i)(?<![\w])(base)(?![\w])\s*(" + STRING + ")",
                 "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": UNIT_STRING}}},
            ]},
            "values": {"patterns": [
                {"include": "#multiline-string"},
                # A quantity (`12.5 "kg"`, `over last 7 "days"`) and a cast (`as "g"`) name units.
                {"match": r"(?<![\w.])(" + NUMBER + r")\s*(" + STRING + ")",
                 "captures": {"1": {"name": "constant.numeric.kiv"}, "2": {"name": UNIT_STRING}}},
                {"match": r"(?i)(?<![\w])(as)(?![\w])\s*(" + STRING + ")",
                 "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": UNIT_STRING}}},
                {"include": "#string"},
                {"match": r"(?i)(?<![\w])(v)\s*(\d+\.\d+\.\d+)(?![\w.])",
                 "captures": {"1": {"name": "keyword.other.version.kiv"}, "2": {"name": "constant.numeric.version.kiv"}}},
                {"name": "constant.numeric.version.kiv", "match": r"(?<![\w.])\d+\.\d+\.\d+(?![\w.])"},
                {"name": "constant.numeric.kiv", "match": r"(?<![\w.])" + NUMBER + r"(?![\w.])"},
                {"name": "constant.language.boolean.kiv", "match": words(BOOLEANS)},
            ]},
            "keywords": {"patterns": [
                {"match": r"(?i)(?<![\w])(in)(?![\w])\s+(?!" + alternation(COLLECTIONS) + r")(" + IDENTIFIER + ")",
                 "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": "entity.name.namespace.kiv"}}},
                {"match": r"(?i)(?<![\w])(for)(?![\w])\s*(" + "|".join(sorted(TARGET_FORMATS, key=len, reverse=True))
                          + r")(?![\w])",
                 "captures": {"1": {"name": "keyword.other.kiv"}, "2": {"name": "support.constant.format.kiv"}}},
                {"name": "keyword.declaration.kiv", "match": declaration_words},
                {"name": "storage.modifier.policy.kiv", "match": words(POLICY_KINDS, POLICY_MODALITIES)},
                {"name": "keyword.control.quantifier.kiv", "match": words(QUANTIFIERS)},
                {"name": "support.function.kiv", "match": words(FUNCTIONS) + r"(?=\s*\()"},
                {"name": "variable.language.collection.kiv", "match": words(COLLECTIONS)},
                {"name": "keyword.operator.word.kiv", "match": words(OPERATOR_WORDS)},
                {"name": "keyword.other.kiv", "match": words(DECLARATION_CLAUSES, CLAUSE_WORDS, skip=("v",))},
            ]},
            "operators": {"patterns": [
                {"name": "keyword.operator.kiv", "match": r"->|>=|<=|!=|=|<|>|\+|-|\*|/"},
                {"name": "punctuation.separator.kiv", "match": r"[,:.]"},
            ]},
        },
    }


def text() -> str:
    return json.dumps(grammar(), indent=2, ensure_ascii=False) + "\n"


def main() -> None:
    if "--print" in sys.argv[1:]:
        sys.stdout.write(text())
        return
    temporary = GRAMMAR_PATH.with_suffix(".json.tmp")
    temporary.write_text(text(), encoding="utf-8")
    os.replace(temporary, GRAMMAR_PATH)
    print(f"wrote {GRAMMAR_PATH}")


if __name__ == "__main__":
    main()
