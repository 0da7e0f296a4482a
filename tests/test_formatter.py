"""format_source and check_format: the canonical layout, comments, arguments and errors."""

import json
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import Graph, check_format, format_source

LAYOUTS = [
    ("", "\n"),
    ('Entity   "Foo"  in    bar', 'Entity "Foo" in bar\n'),
    ('entity "A" V1.0.0', 'Entity "A" v1.0.0\n'),
    ('@version "1"\nEntity "A"', '@version "1"\nEntity "A"\n'),
    ('@namespace "n"\nEntity "A"', '@namespace "n"\n\nEntity "A"\n'),
    ('@namespace "n"\nimport * as c from "core"\nEntity "A"', '@namespace "n"\n\nimport * as c from "core"\n\nEntity "A"\n'),
    ('import {B as C,A} from "m"', 'import { B as C, A } from "m"\n'),
    ('import * as b from "b"\nimport * as a from "a"', 'import * as a from "a"\nimport * as b from "b"\n'),
    (
        'Entity "A" @replaces "Old" v1.0.0 in dom',
        'Entity "A"\n    @replaces "Old" v1.0.0 in dom\n',
    ),
    ('Entity "A" @changes ["x", "y"]', 'Entity "A"\n    @changes ["x", "y"]\n'),
    ('Entity "A\\tB"', 'Entity "A\\tB"\n'),
    ('Entity """a "quoted" \\ name"""', 'Entity "a \\"quoted\\" \\\\ name"\n'),
    ('Resource "Money" USD in finance', 'Resource "Money" USD in finance\n'),
    ('Resource "Money" in finance', 'Resource "Money" in finance\n'),
    ('Flow "Cash" from "A" to "B" quantity 10.50', 'Flow "Cash" from "A" to "B" quantity 10.50\n'),
    ('Pattern "p" matches "^a+$"', 'Pattern "p" matches "^a+$"\n'),
    ('Role "r" in d', 'Role "r" in d\n'),
    (
        'Relation "owns" subject: "A" predicate: "has" object: "B" via: flow "Cash"',
        'Relation "owns"\n    subject: "A"\n    predicate: "has"\n    object: "B"\n    via: flow "Cash"\n',
    ),
    ('Dimension "Mass"', 'Dimension "Mass"\n'),
    ('Unit "g" of "Mass" factor 0.001 base "kg"', 'Unit "g" of "Mass" factor 0.001 base "kg"\n'),
    (
        'Policy p per Constraint Obligation priority 1 @rationale "Safety" @tags ["a", "b"] v1.0.0 as: f.quantity <= 40',
        'Policy p per Constraint Obligation priority 1\n    @rationale "Safety"\n    @tags ["a", "b"]\n'
        "    v1.0.0\n    as: (f.quantity <= 40.0)\n",
    ),
    ("Policy p as: not x = 1", "Policy p\n    as: not (x = 1.0)\n"),
    ("Policy p as: (not a) = b", "Policy p\n    as: ((not a) = b)\n"),
    ("Policy p as: a = (not b) and not c", "Policy p\n    as: ((a = (not b)) and not c)\n"),
    ('Policy p as: (-x) as "kg"', 'Policy p\n    as: (- x) as "kg"\n'),
    ('Policy p as: -(x as "kg")', 'Policy p\n    as: - x as "kg"\n'),
    ("Policy p as: -(not x)", "Policy p\n    as: - (not x)\n"),
    ("Policy p as: x > 100000000000000000000000", "Policy p\n    as: (x > 100000000000000000000000)\n"),
    (
        "Policy p as: forall f in flows: (f.quantity > 0 and f.resource = \"Cash\")",
        'Policy p\n    as: forall f in flows: (((f.quantity > 0.0) and (f.resource = "Cash")))\n',
    ),
    (
        'Instance order_1 of "Order" { qty: 3 status: "open", }',
        'Instance order_1 of "Order" {\n    qty: 3.0,\n    status: "open"\n}\n',
    ),
    ('Instance i of "T"', 'Instance i of "T"\n'),
    (
        "ConceptChange \"c\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy m @breaking_change true",
        'ConceptChange "c"\n    @from_version v1.0.0\n    @to_version v2.0.0\n    @migration_policy m\n'
        "    @breaking_change true\n",
    ),
    ('Metric "m" as: 1 @window 2 "hours"', 'Metric "m" as:\n    1.0\n    @window 7200 "seconds"\n'),
    (
        'Metric "m" as: sum(f in flows: f.quantity) @refresh_interval 5 "minutes" @unit "kg" @threshold 1.50 '
        '@severity "CRITICAL" @target 2 @window 1 "d"',
        'Metric "m" as:\n    sum(f in flows: f.quantity)\n    @refresh_interval 300 "seconds"\n    @unit "kg"\n'
        '    @threshold 1.50\n    @severity "critical"\n    @target 2\n    @window 86400 "seconds"\n',
    ),
    (
        'Mapping "m" for PROTO { entity "A" -> Table { b: true, a: "x", c: {"k": 1} } }',
        'Mapping "m" for protobuf {\n    entity "A" -> Table { a: "x", b: true, c: {"k":1.0} }\n}\n',
    ),
    (
        'Projection "p" for calm { entity "A" { kind: "x" props: { "a" -> "b" "c" -> "d" } } }',
        'Projection "p" for calm {\n    entity "A" { kind: "x", props: { "a" -> "b", "c" -> "d" } }\n}\n',
    ),
    ('export Entity "A"', 'export Entity "A"\n'),
    ('Entity "A"\nEntity "B"', 'Entity "A"\n\nEntity "B"\n'),
]


@pytest.mark.parametrize("source, expected", LAYOUTS)
def test_canonical_layout(source, expected):
    assert format_source(source) == expected
    assert check_format(expected) is True


@pytest.mark.parametrize(
    "options, expected",
    [
        ({}, 'Entity "A"\n    @changes ["x"]\n'),
        ({"use_tabs": True}, 'Entity "A"\n\t@changes ["x"]\n'),
        ({"indent_width": 2}, 'Entity "A"\n  @changes ["x"]\n'),
        ({"indent_width": 0}, 'Entity "A"\n@changes ["x"]\n'),
        ({"indent_width": 64}, 'Entity "A"\n' + " " * 64 + '@changes ["x"]\n'),
    ],
)
def test_indentation(options, expected):
    assert format_source('Entity "A" @changes ["x"]', **options) == expected


def test_imports_keep_source_order_unless_sorted():
    source = 'import * as b from "b"\nimport { X } from "a"\nimport * as c from "b"'
    assert format_source(source, sort_imports=False) == source + "\n"
    assert format_source(source) == 'import { X } from "a"\nimport * as b from "b"\nimport * as c from "b"\n'


@pytest.mark.parametrize(
    "source, expected",
    [
        ("// hello", "// hello\n\n"),
        ("// Title\n\n//   Second  \nEntity \"A\"", '// Title\n// Second\n\nEntity "A"\n'),
        ("//\n////x\nEntity \"A\"", '// \n// //x\n\nEntity "A"\n'),
        ('Entity "A" // note', 'Entity "A" // note\n'),
        ('Entity "A"\n// about B\nEntity "B" // b\n// end', 'Entity "A"\n\n// about B\nEntity "B" // b\n\n// end\n'),
        ('// head\nEntity "A" @changes ["x"] // inside\nin d', '// head\n// inside\n\nEntity "A"\n    @changes ["x"] in d\n'),
        ('@version "1"\n// first\nEntity "A"', '@version "1"\n// first\nEntity "A"\n'),
        (
            'Relation "r" // first\n  subject: "A" // inside\n  predicate: "p" object: "B"',
            '// first\n// inside\n\nRelation "r"\n    subject: "A"\n    predicate: "p"\n    object: "B"\n',
        ),
        ('Entity "A" // a\nEntity "B"', 'Entity "A" // a\n\nEntity "B"\n'),
        ('Entity "x//y" // real', 'Entity "x//y" // real\n'),
        ('@namespace "n" // ns\nEntity "A"', '@namespace "n"\n\n// ns\nEntity "A"\n'),
    ],
)
def test_comments_are_kept(source, expected):
    formatted = format_source(source)
    assert formatted == expected
    assert format_source(formatted) == formatted


def test_comments_dropped_when_not_preserved():
    source = '// head\nEntity "A" // tail\n// end'
    assert format_source(source, preserve_comments=False) == 'Entity "A"\n'


@pytest.mark.parametrize(
    "source, expected",
    [
        ("", False),
        ("\n", True),
        ('Entity "Foo" in bar\n', True),
        ('Entity "Foo" in bar', False),
        ('Entity   "Foo"  in    bar', False),
    ],
)
def test_check_format(source, expected):
    assert check_format(source) is expected


def test_check_format_with_options():
    assert check_format('Entity "Foo" in bar\n', indent_width=2) is True
    assert check_format('Entity "A"\n\t@changes ["x"]\n', use_tabs=True) is True
    assert check_format('Entity "A"\n\t@changes ["x"]\n') is False


@pytest.mark.parametrize("function", [format_source, check_format])
def test_parse_errors(function):
    with pytest.raises(ValueError, match=re.escape("Parse error: Syntax error at 1:7: expected name")):
        function("Entity")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: format_source(1), TypeError, "argument 'source'"),
        (lambda: format_source("", use_tabs=1), TypeError, "argument 'use_tabs'"),
        (lambda: format_source("", preserve_comments="yes"), TypeError, "argument 'preserve_comments'"),
        (lambda: format_source("", sort_imports=None), TypeError, "argument 'sort_imports'"),
        (lambda: format_source("", indent_width=-1), OverflowError, "indent_width"),
        (lambda: check_format("", indent_width=-1), OverflowError, "indent_width"),
        (lambda: check_format(b"x"), TypeError, "argument 'source'"),
        (lambda: check_format("", use_tabs="no"), TypeError, "argument 'use_tabs'"),
        (lambda: format_source("", indent_width=65), ValueError, "argument 'indent_width': must be at most 64, got 65"),
        (lambda: check_format("", indent_width=2**31), ValueError, "argument 'indent_width': must be at most 64"),
        (lambda: format_source("", indent_width=2**63), ValueError, "argument 'indent_width': must be at most 64"),
        (lambda: format_source("", indent_width=2**64), OverflowError, "indent_width"),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call()


def test_signatures():
    import inspect

    assert str(inspect.signature(format_source)) == (
        "(source, indent_width=4, use_tabs=False, preserve_comments=True, sort_imports=True)"
    )
    assert str(inspect.signature(check_format)) == "(source, indent_width=4, use_tabs=False)"


def test_deep_and_long_inputs_do_not_crash():
    chain = "Policy p as: " + " and ".join(["x"] * 20000)
    assert format_source(chain).count(" and ") == 19999
    with pytest.raises(ValueError, match="Parse error"):
        format_source("Policy p as: " + "(" * 5000 + "x" + ")" * 5000)


@pytest.mark.parametrize("source", [
    # A chain of 300 operands: every binary node in parentheses would nest 299 deep, past
    # what the grammar reads; the flat chain nests no deeper than the source.
    "Policy p as: " + " and ".join(["x"] * 300),
    'Metric "m" as: ' + " - ".join(["1"] * 300),
    # Quoted texts with quotes and backslashes in them.
    'Policy p as: 2 "a\\"b" > 1',
    'Policy p as: x as "back\\\\slash"',
    'Policy p as: sum(f in flows over last 1 "d\\"ay": f.quantity) > 0',
])
def test_formatted_text_reads_back_to_the_same_tree(source):
    formatted = format_source(source)
    assert ast_without_positions(formatted) == ast_without_positions(source)
    assert format_source(formatted) == formatted


def test_chains_of_ordinary_depth_keep_their_parentheses():
    assert format_source("Policy p as: a and b and c") == "Policy p\n    as: ((a and b) and c)\n"


# ---- Round trips over generated models ----


def ast_without_positions(source):
    def strip(node):
        if isinstance(node, dict):
            return {k: strip(v) for k, v in node.items() if k not in ("line", "column")}
        if isinstance(node, list):
            return [strip(v) for v in node]
        return node

    return strip(json.loads(Graph.parse_to_ast_json(source)))


def random_case(draw, word):
    return "".join(c.upper() if draw(st.booleans()) else c.lower() for c in word)


texts = st.lists(st.sampled_from(list('abcXYZ _-é€😀"\\\t/') + ["v1", " v", " v1.0.0"]), min_size=1, max_size=6).map("".join)
# Words the grammar reads as keywords even at the start of a longer word.
KEYWORD_PREFIXES = (
    "true", "false", "not", "and", "or", "as", "in", "per", "v", "forall", "exists", "count", "sum", "min",
    "max", "avg", "group_by", "interval", "flows", "entities", "resources", "instances", "relations", "over",
    "where", "contains", "startswith", "endswith", "matches", "before", "after", "during", "has_role", "from",
)
idents = st.from_regex(r"[a-z_][a-z0-9_]{0,6}", fullmatch=True).filter(lambda s: not s.startswith(KEYWORD_PREFIXES))
versions = st.tuples(st.integers(0, 20), st.integers(0, 20), st.integers(0, 20)).map(lambda t: "%d.%d.%d" % t)
numbers = st.one_of(
    st.integers(0, 10**6).map(str),
    st.tuples(st.integers(0, 999), st.integers(0, 999)).map(lambda t: "%d.%d" % t),
)


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t") + '"'


@st.composite
def expressions(draw, depth=0):
    leaves = [
        draw(idents),
        draw(idents) + "." + draw(idents),
        draw(numbers),
        quote(draw(texts)),
        draw(numbers) + " " + quote("kg"),
        random_case(draw, "true"),
        '"2024-05-01T10:00:00Z"',
        "count(flows)",
        "sum(f in flows: f.quantity)",
    ]
    if depth >= 2:
        return draw(st.sampled_from(leaves))
    choice = draw(st.integers(0, 5))
    if choice == 0:
        return draw(st.sampled_from(leaves))
    left = draw(expressions(depth + 1))
    right = draw(expressions(depth + 1))
    if choice == 1:
        op = draw(st.sampled_from(["and", "or"]))
        return f"({left}) {random_case(draw, op)} ({right})"
    if choice == 2:
        op = draw(st.sampled_from(["=", "!=", ">", "<", ">=", "<=", "contains", "matches"]))
        return f"({left}) {op} ({right})"
    if choice == 3:
        return f"{random_case(draw, 'not')} ({left})"
    if choice == 4:
        q = draw(st.sampled_from(["forall", "exists", "exists_unique"]))
        return f"{random_case(draw, q)} f in flows: ({left})"
    return f"({left}) + ({right}) * ({right})"


@st.composite
def declarations(draw):
    kind = draw(st.integers(0, 13))
    name = quote(draw(texts))
    if kind == 0:
        version = f" v{draw(versions)}" if draw(st.booleans()) else ""
        ann = f' @replaces {quote(draw(texts))} v{draw(versions)}' if draw(st.booleans()) else ""
        ann += f" @changes [{quote(draw(texts))}]" if draw(st.booleans()) else ""
        dom = f" in {draw(idents)}" if draw(st.booleans()) else ""
        return f"{random_case(draw, 'entity')} {name}{version}{ann}{dom}"
    if kind == 1:
        return f"{random_case(draw, 'resource')} {name} {draw(st.sampled_from(['', 'kg', 'kg in d', 'in d']))}"
    if kind == 2:
        custom = draw(st.sampled_from(["", ' @cadence "daily"', " @n 12345678901234567890.5", ' @o {"k": ["a"], "b": true}']))
        qty = f" quantity {draw(numbers)}" if draw(st.booleans()) else ""
        return f'Flow {name}{custom} from {quote(draw(texts))} to {quote(draw(texts))}{qty}'
    if kind == 3:
        return f"Pattern {name} matches {quote('^a.*$')}"
    if kind == 4:
        return f"Role {name}" + (f" in {draw(idents)}" if draw(st.booleans()) else "")
    if kind == 5:
        return f'Relation {name} subject: "a" predicate: {quote(draw(texts))} object: "b"'
    if kind == 6:
        return f"Dimension {name}"
    if kind == 7:
        return f'Unit {name} of "Mass" factor {draw(numbers)} base "kg"'
    if kind == 8:
        header = " per Derivation Permission priority -3" if draw(st.booleans()) else ""
        return f"{random_case(draw, 'policy')} {draw(idents)}{header} @rationale {name} as: {draw(expressions())}"
    if kind == 9:
        names = draw(st.lists(idents, max_size=3, unique=True))
        fields = ", ".join(f"{field}: {draw(expressions(2))}" for field in names)
        return f'Instance {draw(idents)} of {name} {{ {fields} }}'
    if kind == 10:
        return f"ConceptChange {name} @from_version v1.0.0 @to_version v{draw(versions)} @migration_policy m @breaking_change false"
    if kind == 11:
        return f'Metric {name} as: {draw(expressions())} @severity "warning" @window 3 "h"'
    if kind == 12:
        return f'Mapping {name} for kg {{ entity "A" -> T {{ x: "y" }} }}'
    return f'Projection {name} for sbvr {{ flow "F" {{ p: {{ "a" -> "b" }} }} }}'


@st.composite
def models(draw):
    comments = []

    def comment():
        text = draw(st.text(alphabet="abc xyz/", max_size=6)).strip()
        comments.append(text)
        return "// " + text

    parts = []
    if draw(st.booleans()):
        parts.append(comment())
    if draw(st.booleans()):
        parts.append('@namespace "ns"')
    for _ in range(draw(st.integers(0, 5))):
        decl = draw(declarations())
        if draw(st.booleans()):
            decl = "export " + decl
        if draw(st.booleans()):
            parts.append(comment())
        if draw(st.booleans()):
            decl += " " + comment()
        parts.append(decl)
    separator = draw(st.sampled_from(["\n", "\n\n", "\n  \t\n"]))
    return separator.join(parts), comments


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(models())
def test_formatting_keeps_meaning_and_comments_and_is_idempotent(model):
    source, comments = model
    formatted = format_source(source)
    assert ast_without_positions(formatted) == ast_without_positions(source)
    assert format_source(formatted) == formatted
    assert check_format(formatted) is True
    for text in comments:
        assert text in formatted, (text, formatted)
