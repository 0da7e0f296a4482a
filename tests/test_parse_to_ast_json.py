"""Graph.parse_to_ast_json and Graph.parse: the syntax tree's JSON form for every
declaration kind, its exact layout, positions, the builder's error texts, and hostile input
that must end in an exception, never a crash."""

import inspect
import json

import pytest

from kiv_dsl import Graph

EMPTY_AST = '{\n  "metadata": {},\n  "declarations": []\n}'


def ast(source):
    return json.loads(Graph.parse_to_ast_json(source))


def only_node(source):
    declarations = ast(source)["declarations"]
    assert len(declarations) == 1
    return declarations[0]["node"]


def same_with_order(actual, expected):
    """Equal values whose objects also list their keys in the same order."""
    return json.dumps(actual, ensure_ascii=False) == json.dumps(expected, ensure_ascii=False)


def binary(op, left, right):
    return {"type": "Binary", "op": op, "left": left, "right": right}


def var(name):
    return {"type": "Variable", "name": name}


def lit(value):
    return {"type": "Literal", "value": value}


DECLARATIONS = [
    ('Entity "A"', {"type": "Entity", "name": "A"}),
    ('ENTITY "A" V 1.0.0 in sales',
     {"type": "Entity", "name": "A", "version": "1.0.0", "domain": "sales"}),
    ('Entity "B" @replaces "A" v1.0.0 @changes ["x", "y"]',
     {"type": "Entity", "name": "B", "annotations": {"changes": ["x", "y"], "replaces": "A v1.0.0"}}),
    ('Entity """multi\nline "name\\n" """', {"type": "Entity", "name": 'multi\nline "name\\n" '}),
    ('Resource "Money" USD in finance',
     {"type": "Resource", "name": "Money", "unit_name": "USD", "domain": "finance"}),
    ('Resource "Money" in finance', {"type": "Resource", "name": "Money", "domain": "finance"}),
    ('Resource "Money" @replaces "Cash"',
     {"type": "Resource", "name": "Money", "annotations": {"replaces": "Cash"}}),
    ('Flow "Cash" @cadence "daily" @limits {"max": 10, "on": true, "tags": ["a"]} from "A" to "B" quantity 10.50',
     {"type": "Flow", "resource_name": "Cash",
      "annotations": {"cadence": "daily", "limits": {"max": 10.0, "on": True, "tags": ["a"]}},
      "from_entity": "A", "to_entity": "B", "quantity": "10.50"}),
    ('Flow "Cash" from "A" to "B"', {"type": "Flow", "resource_name": "Cash", "from_entity": "A", "to_entity": "B"}),
    ('Pattern "code" matches "^[A-Z]{3}-\\\\d+$"', {"type": "Pattern", "name": "code", "regex": "^[A-Z]{3}-\\d+$"}),
    ('Role "Operator" in ops', {"type": "Role", "name": "Operator", "domain": "ops"}),
    ('Relation "r" subject: "A" predicate: "p" object: "B" via: flow "Cash"',
     {"type": "Relation", "name": "r", "subject_role": "A", "predicate": "p", "object_role": "B",
      "via_flow": "Cash"}),
    ('Dimension "Mass"', {"type": "Dimension", "name": "Mass"}),
    ('Unit "g" of "Mass" factor 0.0010 base "kg"',
     {"type": "UnitDeclaration", "symbol": "g", "dimension": "Mass", "factor": "0.0010", "base_unit": "kg"}),
    ('Policy p per Constraint Obligation priority -1 @rationale "Safety" @tags ["a", "b"] @tags "c" v1.0.0 as: x = 5',
     {"type": "Policy", "name": "p", "version": "1.0.0",
      "metadata": {"kind": "Constraint", "modality": "Obligation", "priority": -1, "rationale": "Safety",
                   "tags": ["a", "b", "c"]},
      "expression": binary("Equal", var("x"), lit(5.0))}),
    ("Policy p as: true", {"type": "Policy", "name": "p", "metadata": {}, "expression": lit(True)}),
    ('Instance order_1 of "Order" { qty: 3 status: "open", weight: 12.5 "kg", }',
     {"type": "Instance", "name": "order_1", "entity_type": "Order",
      "fields": {"qty": lit(3.0), "status": lit("open"),
                 "weight": {"type": "QuantityLiteral", "value": "12.5", "unit": "kg"}}}),
    ('Instance empty of "T"', {"type": "Instance", "name": "empty", "entity_type": "T", "fields": {}}),
    ("ConceptChange \"c\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy auto @breaking_change true",
     {"type": "ConceptChange", "name": "c", "from_version": "1.0.0", "to_version": "2.0.0",
      "migration_policy": "auto", "breaking_change": True}),
    ("ConceptChange \"c\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy auto @breaking_change TRUE",
     {"type": "ConceptChange", "name": "c", "from_version": "1.0.0", "to_version": "2.0.0",
      "migration_policy": "auto", "breaking_change": False}),
    ('Metric "m" as: 1 @refresh_interval 5 "minutes" @severity "critical"',
     {"type": "Metric", "name": "m", "expression": lit(1.0),
      "metadata": {"refresh_interval": "PT300S", "severity": "Error"}}),
    ('Metric "m" as: 1 @window 2 "Hours" @target 2.50 @severity "Warning" @threshold 100 @unit "kg" '
     '@refresh_interval 1 "d"',
     {"type": "Metric", "name": "m", "expression": lit(1.0),
      "metadata": {"refresh_interval": "PT86400S", "unit": "kg", "threshold": "100", "severity": "Warning",
                   "target": "2.50", "window": "PT7200S"}}),
    ('Metric "m" as: 1', {"type": "Metric", "name": "m", "expression": lit(1.0), "metadata": {}}),
    ('Mapping "m" for PROTO { entity "A" -> Table { kind: "service", meta: {"tier": "gold"} on: false } }',
     {"type": "MappingDecl", "name": "m", "target": "Protobuf",
      "rules": [{"primitive_type": "entity", "primitive_name": "A", "target_type": "Table",
                 "fields": {"kind": "service", "meta": {"tier": "gold"}, "on": False}}]}),
    ('Mapping "m" for kg { Flow "F" -> Edge { } }',
     {"type": "MappingDecl", "name": "m", "target": "Kg",
      "rules": [{"primitive_type": "Flow", "primitive_name": "F", "target_type": "Edge", "fields": {}}]}),
    ('Mapping "m" for calm { }', {"type": "MappingDecl", "name": "m", "target": "Calm", "rules": []}),
    ('Projection "p" for sbvr { Resource "Cash" { label: "Money" props: { "a" -> "b", "c" -> "d" } } }',
     {"type": "ProjectionDecl", "name": "p", "target": "Sbvr",
      "overrides": [{"primitive_type": "Resource", "primitive_name": "Cash",
                     "fields": {"label": "Money", "props": {"a": "b", "c": "d"}}}]}),
]


@pytest.mark.parametrize("source, node", DECLARATIONS)
def test_every_declaration_kind(source, node):
    actual = only_node(source)
    assert actual == node
    assert same_with_order(actual, node)


def test_layout_is_two_space_pretty_json():
    assert Graph.parse_to_ast_json("") == EMPTY_AST
    source = "\n".join(case[0] for case in DECLARATIONS)
    text = Graph.parse_to_ast_json(source)
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)


def test_export_wraps_the_declaration():
    assert Graph.parse_to_ast_json('export Entity "A"') == """{
  "metadata": {},
  "declarations": [
    {
      "node": {
        "type": "Export",
        "declaration": {
          "node": {
            "type": "Entity",
            "name": "A"
          },
          "line": 1,
          "column": 8
        }
      },
      "line": 1,
      "column": 1
    }
  ]
}"""


def test_file_metadata_and_imports():
    tree = ast('@version "x" @namespace "logistics" @OWNER "ops" @namespace "last" @profile "strict"\n'
               'import { Warehouse as WH, Truck, } from "fleet"\nimport * as core from "core"\n')
    expected = {
        "namespace": "last", "version": "x", "owner": "ops", "profile": "strict",
        "imports": [
            {"specifier": {"type": "Named", "items": [{"name": "Warehouse", "alias": "WH"}, {"name": "Truck"}]},
             "from_module": "fleet"},
            {"specifier": {"type": "Wildcard", "alias": "core"}, "from_module": "core"},
        ],
    }
    assert same_with_order(tree["metadata"], expected)
    assert tree["declarations"] == []


@pytest.mark.parametrize("source", ["", "   \n\t\r\n", "// only a comment", "// a\n// b\n"])
def test_sources_without_declarations(source):
    assert Graph.parse_to_ast_json(source) == EMPTY_AST


def test_positions_count_characters_and_crlf_is_one_break():
    source = '// größe\r\n  Entity "数量😀" Role "R"\nexport\tDimension "D"'
    positions = [(d["line"], d["column"]) for d in ast(source)["declarations"]]
    assert positions == [(2, 3), (2, 16), (3, 1)]
    inner = ast(source)["declarations"][2]["node"]["declaration"]
    assert (inner["line"], inner["column"]) == (3, 8)


EXPRESSIONS = [
    ("a or b and c", binary("Or", var("a"), binary("And", var("b"), var("c")))),
    ("not a = b", {"type": "Unary", "op": "Not", "operand": binary("Equal", var("a"), var("b"))}),
    ("-5", {"type": "Unary", "op": "Negate", "operand": lit(5.0)}),
    ('10 "kg" as "g"', {"type": "Cast", "operand": {"type": "QuantityLiteral", "value": "10", "unit": "kg"},
                        "target_type": "g"}),
    ('"2024-05-01T10:00:00Z"', {"type": "TimeLiteral", "timestamp": "2024-05-01T10:00:00Z"}),
    ('"2024-05-01"', lit("2024-05-01")),
    ('interval("09:00", "17:00")', {"type": "IntervalLiteral", "start": "09:00", "end": "17:00"}),
    ("f.quantity", {"type": "MemberAccess", "object": "f", "member": "quantity"}),
    ("sum(flows.quantity)", {"type": "Aggregation", "function": "Sum", "collection": var("flows"),
                             "field": "quantity"}),
    ("count(f in flows: f.quantity > 0)",
     {"type": "AggregationComprehension", "function": "Count", "variable": "f", "collection": var("flows"),
      "predicate": lit(True), "projection": binary("GreaterThan", {"type": "MemberAccess", "object": "f",
                                                                   "member": "quantity"}, lit(0.0))}),
    ('sum(f in FLOWS over last 7 "days" where f.ok: f.q)',
     {"type": "AggregationComprehension", "function": "Sum", "variable": "f", "collection": var("flows"),
      "window": {"duration": 7, "unit": "days"},
      "predicate": {"type": "MemberAccess", "object": "f", "member": "ok"},
      "projection": {"type": "MemberAccess", "object": "f", "member": "q"}}),
    ("exists_unique e in entities: (true)",
     {"type": "Quantifier", "quantifier": "ExistsUnique", "variable": "e", "collection": var("entities"),
      "condition": lit(True)}),
    ("group_by(f in flows where x: k) { c }",
     {"type": "GroupBy", "variable": "f", "collection": var("flows"), "filter": var("x"), "key": var("k"),
      "condition": var("c")}),
]


@pytest.mark.parametrize("expression, tree", EXPRESSIONS)
def test_expressions_in_tagged_form(expression, tree):
    actual = only_node("Policy p as: " + expression)["expression"]
    assert same_with_order(actual, tree)


ERRORS = [
    ("Entity", "Syntax error at 1:7: expected name"),
    ('Instance i of "T" { a: 1, a: 2 }', "Grammar error: Duplicate field name 'a' at line 1, column 27"),
    ('Metric "m" as: 1 @window 2 "weeks"',
     "Grammar error: Invalid duration unit 'weeks' at 1:18 (allowed: second(s)/s, minute(s)/m, hour(s)/h, "
     "day(s)/d)"),
    ('Metric "m" as: 1 @severity "fatal"',
     "Grammar error: Unknown severity 'fatal' at 1:18 (expected one of: info, warning, error, critical)"),
    ("Policy p as: @order_1 = 1", "Invalid expression: Unexpected primary expression: instance_reference"),
    ("Policy p per Constraint Obligation priority 2147483648 as: true",
     "Invalid quantity: Invalid number: 2147483648"),
    ('ConceptChange "c" @from_version v1.0.0 @to_version v2.0.0',
     "Grammar error: Missing cc_migration_policy annotation"),
    ('Entity "a\\u{41}"',
     'Grammar error: Invalid string literal escape sequences: "a\\u{41}" - invalid escape at line 1 column 5'),
    ('Entity "a\nb"',
     'Grammar error: Invalid string literal escape sequences: "a\nb" - control character (\\u0000-\\u001F) '
     "found while parsing a string at line 2 column 0"),
    ('Entity "nul\x00"',
     'Grammar error: Invalid string literal escape sequences: "nul\x00" - control character (\\u0000-\\u001F) '
     "found while parsing a string at line 1 column 5"),
    ("Entity \"A\"\x00", "Syntax error at 1:11: expected EOI, in_keyword, declaration, or entity_annotation"),
]


@pytest.mark.parametrize("source, message", ERRORS)
def test_errors(source, message):
    with pytest.raises(ValueError) as raised:
        Graph.parse_to_ast_json(source)
    assert str(raised.value) == "Parse error: " + message
    with pytest.raises(ValueError) as raised:
        Graph.parse(source)
    assert str(raised.value) == "Parse error: " + message


def test_every_unicode_plane_in_names():
    characters = "".join(chr(plane * 0x10000 + 0x41) for plane in range(17)) + "\U0010FFFF\uFFFD"
    assert only_node(f'Entity "{characters}"')["name"] == characters
    assert only_node(f'Entity """{characters}"""')["name"] == characters


NESTING = [
    "Policy p as: " + "(" * 100_000 + "x" + ")" * 100_000,
    "Policy p as: " + "not " * 100_000 + "x",
    "Policy p as: " + "-" * 100_000 + "x",
    "Policy p as: " + "count(f in flows: " * 5_000 + "f" + ")" * 5_000,
    'Flow "F" @x ' + '{"k": ' * 50_000 + "1" + "}" * 50_000 + ' from "A" to "B"',
]


@pytest.mark.parametrize("source", NESTING, ids=["parentheses", "not", "minus", "aggregations", "objects"])
def test_deep_nesting_is_rejected_with_a_position(source):
    with pytest.raises(ValueError, match=r"^Parse error: Syntax error at 1:\d+: nesting deeper than 256 levels$"):
        Graph.parse_to_ast_json(source)


def test_nesting_below_the_limit_is_accepted():
    tree = only_node("Policy p as: " + "(" * 200 + "x" + ")" * 200)
    assert tree["expression"] == var("x")


@pytest.mark.parametrize("op", [" and ", " or ", " + ", " * "])
def test_long_chains_build_and_the_text_stays_bounded(op):
    # A chain is as deep as it is long, and its indented text grows with the square of that:
    # a short one is written, a very long one is refused before it is written.
    short = only_node("Policy p as: " + op.join(["x"] * 300))["expression"]
    assert short["type"] == "Binary"
    with pytest.raises(ValueError, match=r"^Serialization error: JSON text would exceed \d+ bytes$"):
        Graph.parse_to_ast_json("Policy p as: " + op.join(["x"] * 200_000))


def test_text_is_limited_to_64_bytes_per_source_byte_beyond_256_mib():
    # 10,000 terms (40 KB) would write 801 MB of indented JSON: refused before it is spent.
    with pytest.raises(ValueError) as caught:
        Graph.parse_to_ast_json("Policy p as: " + " + ".join(["1"] * 10_000))
    assert str(caught.value) == "Serialization error: JSON text would exceed 268435456 bytes"


def test_many_declarations():
    source = "\n".join(f'Entity "E{i}" in d{i % 7}' for i in range(20_000))
    declarations = ast(source)["declarations"]
    assert len(declarations) == 20_000
    assert declarations[-1] == {"node": {"type": "Entity", "name": "E19999", "domain": "d0"}, "line": 20_000,
                                "column": 1}


def test_argument_handling():
    assert Graph.parse_to_ast_json(source="") == EMPTY_AST
    with pytest.raises(TypeError, match="^argument 'source': "):
        Graph.parse_to_ast_json(b"Entity")
    with pytest.raises(TypeError):
        Graph.parse_to_ast_json()
    with pytest.raises(ValueError):  # a lone surrogate has no UTF-8 form
        Graph.parse_to_ast_json('Entity "\ud800"')


def test_signatures_and_docstrings():
    assert str(inspect.signature(Graph.parse)) == "(source)"
    assert str(inspect.signature(Graph.parse_to_ast_json)) == "(source)"
    assert inspect.getdoc(Graph.parse_to_ast_json) == (
        "Parse KIV DSL source and return AST as JSON string.\n\n"
        "This returns the Abstract Syntax Tree (AST) representation of the source,\n"
        "which preserves the exact structure and line numbers from the source file.\n"
        "Use this for tools that need to work with the raw parsed structure.\n\n"
        "For a semantic graph representation, use `Graph.parse()` instead.\n\n"
        "Args:\n    source: KIV DSL source code string\n\n"
        "Returns:\n    JSON string conforming to ast-v3.schema.json")

