"""What each word of a KIV text is, from the words before it: which identifier is a
keyword, which string declares a name and which refers to one (and to what kind of
declaration), which identifier is a unit or a namespace. Highlighting and completion both
read texts that do not parse yet, so this never fails: it follows the declaration forms
of the grammar closely enough to name every word of a well-formed text, and on anything
else it goes on with the next word.

A declaration starts at a declaration keyword outside brackets that follows the end of
something (a string, a number, a closing bracket, or an identifier that does not ask for
a following operand); `via: flow "X"`, `@unit "x"` and `f.resource` keep their words."""

from __future__ import annotations

import re
from dataclasses import dataclass

from kiv.lsp.lexer import COMMENT, IDENTIFIER, NUMBER, PUNCTUATION, STRING, VERSION, Token, tokenize
from kiv.lsp.vocabulary import (
    DECLARATION_PARTS,
    DECLARATIONS,
    DECLARED_KIND,
    EXPECTS_OPERAND,
    EXPRESSION_KEYWORDS,
    PRIMITIVE_TYPES,
)

# Roles of words.
KEYWORD = "keyword"
DECLARATION_KEYWORD = "declaration_keyword"
ANNOTATION = "annotation"
DECLARED_NAME = "declared_name"  # a declaration's own name; `kind` says what it declares
REFERENCE = "reference"  # a name of something declared; `kind` says what it must be
NAMESPACE = "namespace"
UNIT = "unit"
TEXT = "text"  # a string that is only text
NUMBER_ROLE = "number"
COMMENT_ROLE = "comment"
OPERATOR = "operator"
VARIABLE = "variable"
PROPERTY = "property"
ALIAS = "alias"


@dataclass(slots=True)
class Word:
    token: Token
    role: str
    kind: str | None = None  # for names: entity, resource, role, policy, ...
    declaration: str | None = None  # the lower-case keyword of the declaration it is in
    starts_declaration: bool = False  # a declaration keyword would begin a declaration here
    annotation: str | None = None  # for the word after "@": the annotation's name


_OPERAND_ENDS = {")", "}", "]"}


def _ends_something(previous: Token | None) -> bool:
    """Whether a declaration may begin after `previous`."""
    if previous is None:
        return True
    if previous.kind in (STRING, NUMBER, VERSION):
        return True
    if previous.kind == IDENTIFIER:
        return previous.text.lower() not in EXPECTS_OPERAND or previous.text.lower() == "export"
    return previous.text in _OPERAND_ENDS


class _Walk:
    """The state of one pass over the words of a text."""

    def __init__(self) -> None:
        self.depth = 0
        self.declaration: str | None = None  # lower-case keyword, "import", or None (file header)
        self.named = False  # the declaration's name has been seen
        self.in_expression = False
        self.in_import_braces = False
        self.annotation: str | None = None  # the annotation whose value comes next
        self.previous: Token | None = None
        self.before_previous: Token | None = None
        self.after_at = False  # the previous word was the "@" of an annotation

    def begin(self, word: str) -> None:
        self.declaration = word
        self.named = False
        self.in_expression = False
        self.in_import_braces = False
        self.annotation = None

    def classify(self, token: Token, following: Token | None) -> Word:
        previous = self.previous
        previous_text = previous.text.lower() if previous is not None and previous.kind == IDENTIFIER else (
            previous.text if previous is not None else None)
        word = self._classify(token, following, previous, previous_text)
        self.before_previous, self.previous = previous, token
        self.after_at = word.role == ANNOTATION and token.text == "@"
        return word

    def _classify(self, token: Token, following: Token | None, previous: Token | None,
                  previous_text: str | None) -> Word:
        kind = token.kind
        declaration = self.declaration
        if kind == PUNCTUATION:
            return self._punctuation(token, following, previous)
        if kind in (NUMBER, VERSION):
            if self.annotation not in ("refresh_interval", "window") or kind != NUMBER:
                self.annotation = None  # only a duration goes on, with its unit
            return Word(token, NUMBER_ROLE, declaration=declaration)
        if kind == STRING:
            return self._string(token, previous, previous_text)
        if kind == IDENTIFIER:
            return self._identifier(token, following, previous, previous_text)
        return Word(token, TEXT, declaration=declaration)

    def _punctuation(self, token: Token, following: Token | None, previous: Token | None) -> Word:
        text = token.text
        if text in "{[(":
            self.depth += 1
            if text == "{" and self.declaration == "import":
                self.in_import_braces = True
        elif text in "}])":
            self.depth = max(0, self.depth - 1)
            if text == "}" and self.declaration == "import":
                self.in_import_braces = False
        elif text == ":" and previous is not None and previous.text.lower() == "as" and self.depth == 0 and \
                self.declaration in ("policy", "metric"):
            self.in_expression = True
        elif text == "@" and following is not None and following.kind == IDENTIFIER:
            if not self.in_expression or (self.declaration == "metric" and self.depth == 0
                                          and _ends_something(previous)):
                self.in_expression = False
                return Word(token, ANNOTATION, declaration=self.declaration)
        return Word(token, OPERATOR, declaration=self.declaration)

    def _string(self, token: Token, previous: Token | None, previous_text: str | None) -> Word:
        declaration = self.declaration
        annotation, self.annotation = self.annotation, None
        if annotation is not None:
            if annotation == "namespace" and declaration is None:
                return Word(token, NAMESPACE, declaration=declaration)
            if annotation in ("unit", "refresh_interval", "window"):
                return Word(token, UNIT, declaration=declaration)
            return Word(token, TEXT, declaration=declaration)
        if self.in_expression or (declaration == "instance" and self.depth > 0):
            if previous is not None and previous.kind == NUMBER:
                return Word(token, UNIT, declaration=declaration)
            return Word(token, TEXT, declaration=declaration)
        if declaration in ("mapping", "projection") and self.depth > 0:
            if previous_text in PRIMITIVE_TYPES:
                return Word(token, REFERENCE, PRIMITIVE_TYPES[previous_text], declaration)
            return Word(token, TEXT, declaration=declaration)
        if declaration is not None and declaration not in ("import", "export") and not self.named:
            self.named = True
            if declaration == "flow":
                return Word(token, REFERENCE, "resource", declaration)
            if declaration in ("instance", "policy"):
                return Word(token, TEXT, declaration=declaration)  # their names are identifiers
            return Word(token, DECLARED_NAME, DECLARED_KIND[declaration], declaration)
        if declaration == "flow" and previous_text in ("from", "to"):
            return Word(token, REFERENCE, "entity", declaration)
        if declaration == "relation":
            if previous_text == ":" and self.before_previous is not None and \
                    self.before_previous.text.lower() in ("subject", "object"):
                return Word(token, REFERENCE, "role", declaration)
            if previous_text == "flow":
                return Word(token, REFERENCE, "resource", declaration)
        if declaration == "instance" and previous_text == "of":
            return Word(token, REFERENCE, "entity", declaration)
        if declaration == "unit":
            if previous_text == "of":
                return Word(token, REFERENCE, "dimension", declaration)
            if previous_text == "base":
                return Word(token, UNIT, declaration=declaration)
        if declaration == "import" and previous_text == "from":
            return Word(token, NAMESPACE, declaration=declaration)
        return Word(token, TEXT, declaration=declaration)

    def _identifier(self, token: Token, following: Token | None, previous: Token | None,
                    previous_text: str | None) -> Word:
        lower = token.text.lower()
        if self.after_at:
            self.annotation = lower
            return Word(token, ANNOTATION, declaration=self.declaration, annotation=lower)
        starts = self.depth == 0 and _ends_something(previous)
        if starts and (lower in DECLARATIONS or lower in ("import", "export")):
            if lower == "export":
                self.begin("export")
            elif lower == "import":
                self.begin("import")
            else:
                self.begin(lower)
            return Word(token, DECLARATION_KEYWORD, declaration=self.declaration, starts_declaration=True)
        declaration = self.declaration
        word = self._identifier_in(token, following, previous, previous_text, lower, declaration)
        word.starts_declaration = starts
        return word

    def _identifier_in(self, token: Token, following: Token | None, previous: Token | None,
                       previous_text: str | None, lower: str, declaration: str | None) -> Word:
        if self.annotation is not None:
            annotation, self.annotation = self.annotation, None
            if annotation in ("migration_policy",):
                return Word(token, VARIABLE, declaration=declaration)
            if lower in ("true", "false"):
                return Word(token, KEYWORD, declaration=declaration)
        if self.in_expression or (declaration == "instance" and self.depth > 0):
            return self._expression_word(token, following, previous_text, lower, declaration)
        if declaration in ("entity", "resource", "role") and previous_text == "in":
            return Word(token, NAMESPACE, declaration=declaration)
        if declaration == "import":
            if previous_text == "as":
                return Word(token, NAMESPACE if not self.in_import_braces else ALIAS, declaration=declaration)
            if self.in_import_braces and lower != "as":
                return Word(token, REFERENCE, "any", declaration)
            return Word(token, KEYWORD, declaration=declaration)
        if declaration == "instance" and not self.named and previous_text == "instance":
            self.named = True
            return Word(token, DECLARED_NAME, "instance", declaration)
        if declaration == "policy" and not self.named and previous_text == "policy":
            self.named = True
            return Word(token, DECLARED_NAME, "policy", declaration)
        if declaration in ("mapping", "projection") and self.depth > 0:
            if following is not None and following.text == ":":
                return Word(token, PROPERTY, declaration=declaration)
            if lower in PRIMITIVE_TYPES or previous_text == "->":
                return Word(token, KEYWORD, declaration=declaration)
            return Word(token, VARIABLE, declaration=declaration)
        if declaration == "relation" and lower == "flow":
            return Word(token, KEYWORD, declaration=declaration)
        if lower in DECLARATION_PARTS:
            if declaration == "resource" and lower not in ("in", "v") and self.named:
                return Word(token, UNIT, declaration=declaration)
            return Word(token, KEYWORD, declaration=declaration)
        if declaration == "resource" and self.named:
            return Word(token, UNIT, declaration=declaration)
        return Word(token, VARIABLE, declaration=declaration)

    def _expression_word(self, token: Token, following: Token | None, previous_text: str | None, lower: str,
                         declaration: str | None) -> Word:
        if previous_text == ".":
            return Word(token, PROPERTY, declaration=declaration)
        if previous_text == "@":
            return Word(token, REFERENCE, "instance", declaration)
        if following is not None and following.text == "." and lower not in EXPRESSION_KEYWORDS:
            return Word(token, VARIABLE, declaration=declaration)
        if following is not None and following.text == ":" and declaration == "instance" and self.depth > 0 and \
                previous_text in ("{", ","):
            return Word(token, PROPERTY, declaration=declaration)
        if lower in EXPRESSION_KEYWORDS:
            return Word(token, KEYWORD, declaration=declaration)
        return Word(token, VARIABLE, declaration=declaration)


def classify(tokens: list[Token]) -> list[Word]:
    """A Word for every token, comments included, in order."""
    return classify_piece(tokens)[0]


def classify_piece(tokens: list[Token]) -> tuple[list[Word], bool]:
    """The words of `tokens`, and whether a declaration keyword right after them would
    begin a declaration (outside brackets, after the end of something), so that what
    follows can be read on its own."""
    following: list[Token | None] = [None] * len(tokens)
    upcoming: Token | None = None
    for index in range(len(tokens) - 1, -1, -1):
        following[index] = upcoming
        if tokens[index].kind != COMMENT:
            upcoming = tokens[index]
    walk = _Walk()
    words: list[Word] = []
    for index, token in enumerate(tokens):
        if token.kind == COMMENT:
            words.append(Word(token, COMMENT_ROLE, declaration=walk.declaration))
        else:
            words.append(walk.classify(token, following[index]))
    return words, walk.depth == 0 and _ends_something(walk.previous)


_DECLARATION_WORDS = (r"(?:export[ \t]+)?(?:entity|resource|flow|pattern|role|relation|instance|policy|conceptchange"
                      r"|metric|mapping|projection|dimension|unit|import)(?![\w])")
_DECLARATION_LINE = re.compile(_DECLARATION_WORDS, re.IGNORECASE)
_DECLARATION_LINES = re.compile("^" + _DECLARATION_WORDS, re.IGNORECASE | re.MULTILINE)
# How far back the start of the declaration around a place is looked for.
_LOOK_BACK_LINES = 2000


def declaration_start(text: str, offset: int) -> int:
    """Where the declaration around `offset` starts, as far as its first line shows: the
    nearest line at or before it that begins (in its first column, where the formatter
    puts declarations) with a declaration keyword; the start of the text when there is
    none nearby."""
    line_start = text.rfind("\n", 0, offset) + 1
    for _ in range(_LOOK_BACK_LINES):
        if _DECLARATION_LINE.match(text, line_start):
            return line_start
        if line_start == 0:
            return 0
        line_start = text.rfind("\n", 0, line_start - 1) + 1
    return line_start


def declaration_starts(text: str) -> list[int]:
    """0, and the start of every line after the first that begins with a declaration
    keyword (as declaration_start sees them)."""
    return [0, *(match.start() for match in _DECLARATION_LINES.finditer(text) if match.start() > 0)]


def words_between(text: str, start: int, end: int) -> list[Word]:
    """The words of text[start:end], read from the start of the declaration at `start`."""
    anchor = declaration_start(text, start)
    return classify(tokenize(text, anchor, end))


def word_at(words: list[Word], offset: int) -> Word | None:
    """The word under `offset`: the one that contains it, else the one that ends there."""
    found = None
    for word in words:
        token = word.token
        if token.start <= offset < token.end:
            return word
        if token.end == offset:
            found = word
        if token.start > offset:
            break
    return found
