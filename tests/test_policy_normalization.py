"""Normalization, equivalence and the stable hash, checked against an independent
XXH64 of the documented byte stream."""

import json
import struct

import pytest
import xxhash

from kiv_dsl import AggregateFunction, BinaryOp, Expression, Quantifier, UnaryOp, WindowSpec

END = b"\xff"


def word(value):
    return struct.pack("<Q", value)


class Node:
    """An expression built both as a kiv_dsl.Expression and as its hash byte stream."""

    def __init__(self, expression, stream):
        self.expression = expression
        self.stream = stream


def text(value):
    return value.encode() + END


def lit(value):
    compact = json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    return Node(Expression.literal(value), word(0) + text(compact))


def qty(value, unit):
    return Node(Expression.quantity(value, unit), word(1) + text(value) + text(unit))


def tim(stamp):
    return Node(Expression.time(stamp), word(2) + text(stamp))


def interval(start, end):
    return Node(Expression.interval(start, end), word(3) + text(start) + text(end))


def var(name):
    return Node(Expression.variable(name), word(4) + text(name))


def group(variable, collection, key, condition, filter=None):
    stream = word(5) + text(variable) + collection.stream
    stream += (b"\x01" + filter.stream) if filter else b"\x00"
    return Node(Expression.group_by(variable, collection.expression, key.expression, condition.expression,
                                    filter.expression if filter else None),
                stream + key.stream + condition.stream)


def binary(op, left, right):
    return Node(Expression.binary(op, left.expression, right.expression),
                word(6) + word(int(op)) + left.stream + right.stream)


def unary(op, operand):
    return Node(Expression.unary(op, operand.expression), word(7) + word(int(op)) + operand.stream)


def cast(operand, target):
    return Node(Expression.cast(operand.expression, target), word(8) + operand.stream + text(target))


def quantifier(q, variable, collection, condition):
    return Node(Expression.quantifier(q, variable, collection.expression, condition.expression),
                word(9) + word(int(q)) + text(variable) + collection.stream + condition.stream)


def mem(obj, name):
    return Node(Expression.member_access(obj, name), word(10) + text(obj) + text(name))


def agg(function, collection, field=None, filter=None):
    stream = word(11) + word(int(function)) + collection.stream
    stream += (word(1) + text(field)) if field is not None else word(0)
    stream += (b"\x01" + filter.stream) if filter else b"\x00"
    return Node(Expression.aggregation(function, collection.expression, field,
                                       filter.expression if filter else None), stream)


def comp(function, variable, collection, predicate, projection, window=None, target=None):
    stream = word(12) + word(int(function)) + text(variable) + collection.stream
    stream += (b"\x01" + word(window[0]) + text(window[1])) if window else b"\x00"
    stream += predicate.stream + projection.stream
    stream += (word(1) + text(target)) if target is not None else word(0)
    return Node(Expression.aggregation_comprehension(
        function, variable, collection.expression, predicate.expression, projection.expression,
        WindowSpec(*window) if window else None, target), stream)


flows = var("flows")

# Trees already in normal form, so the hash covers exactly the tree built.
NORMAL_FORMS = [
    lit(True), lit(None), lit({"b": [1, "é"], "a": 2.5}), qty("100.50", "USD"), tim("2024-01-01T00:00:00Z"),
    interval("2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"), var("f.quantity"),
    group("f", flows, var("f.resource"), lit(True)),
    group("f", flows, var("f.resource"), lit(True), filter=var("f.ok")),
    binary(BinaryOp.GreaterThan, var("x"), lit(5)), binary(BinaryOp.Minus, var("x"), var("x")),
    binary(BinaryOp.And, var("a"), var("b")), unary(UnaryOp.Negate, var("x")), unary(UnaryOp.Not, var("p")),
    cast(var("x"), "kg"), quantifier(Quantifier.ExistsUnique, "f", flows, var("f.ok")), mem("user", "name"),
    agg(AggregateFunction.Count, flows), agg(AggregateFunction.Sum, flows, "quantity"),
    agg(AggregateFunction.Max, flows, filter=var("flow.ok")),
    agg(AggregateFunction.Avg, flows, "quantity", var("flow.ok")),
    comp(AggregateFunction.Sum, "f", flows, lit(True), var("f.quantity")),
    comp(AggregateFunction.Min, "f", flows, var("f.ok"), var("f.quantity"), window=(7, "days"), target="kg"),
    comp(AggregateFunction.Count, "f", flows, lit(True), lit(1), window=(2**64 - 1, 'h"')),
]


@pytest.mark.parametrize("node", NORMAL_FORMS, ids=lambda node: repr(node.expression))
def test_stable_hash_is_xxh64_of_the_byte_stream(node):
    normalized = node.expression.normalize()
    assert normalized.inner_expression() == node.expression
    expected = xxhash.xxh64_intdigest(node.stream, seed=0)
    assert normalized.stable_hash() == expected
    assert repr(normalized) == f"NormalizedExpression({repr(node.expression)[11:-1]}, hash=0x{expected:016x})"


def test_filter_presence_changes_the_hash():
    with_filter = Expression.aggregation(AggregateFunction.Sum, flows.expression, "q", Expression.literal(True))
    without = Expression.aggregation(AggregateFunction.Sum, flows.expression, "q")
    assert with_filter.normalize().stable_hash() != without.normalize().stable_hash()
    assert not with_filter.is_equivalent(without)


a, b, c, p, q, x = (var(name).expression for name in "abcpqx")
T, F = Expression.literal(True), Expression.literal(False)


def bin_(op, left, right):
    return Expression.binary(op, left, right)


def AND(left, right):
    return bin_(BinaryOp.And, left, right)


def OR(left, right):
    return bin_(BinaryOp.Or, left, right)


def NOT(operand):
    return Expression.unary(UnaryOp.Not, operand)


five = Expression.literal(5)


@pytest.mark.parametrize("tree, normal", [
    (AND(b, a), "(a AND b)"),
    (AND(AND(c, b), a), "((a AND b) AND c)"),
    (NOT(bin_(BinaryOp.GreaterThan, x, five)), "(x <= 5)"),
    (NOT(bin_(BinaryOp.LessThan, x, five)), "(x >= 5)"),
    (NOT(bin_(BinaryOp.GreaterThanOrEqual, x, five)), "(x < 5)"),
    (NOT(bin_(BinaryOp.LessThanOrEqual, x, five)), "(x > 5)"),
    (NOT(bin_(BinaryOp.Equal, x, five)), "(5 != x)"),
    (NOT(NOT(p)), "p"),
    (NOT(AND(p, q)), "NOT (p AND q)"),
    (NOT(bin_(BinaryOp.Contains, x, five)), "NOT (x CONTAINS 5)"),
    (AND(p, T), "p"),
    (AND(T, p), "p"),
    (OR(p, T), "true"),
    (OR(F, p), "p"),
    (AND(F, p), "false"),
    (AND(p, OR(p, q)), "p"),
    (OR(AND(q, p), p), "p"),
    (AND(AND(p, q), p), "(p AND q)"),
    (OR(p, p), "p"),
    (AND(a, AND(b, OR(a, c))), "(a AND b)"),
    (bin_(BinaryOp.Equal, x, five), "(5 == x)"),
    (bin_(BinaryOp.Plus, x, x), "(x + x)"),
    (bin_(BinaryOp.Multiply, x, x), "(x * x)"),
    (bin_(BinaryOp.Equal, x, x), "(x == x)"),
    (bin_(BinaryOp.NotEqual, bin_(BinaryOp.NotEqual, x, a), x), "((a != x) != x)"),
    (bin_(BinaryOp.Plus, bin_(BinaryOp.Plus, x, a), x), "((a + x) + x)"),
    (bin_(BinaryOp.Minus, x, x), "(x - x)"),
    (bin_(BinaryOp.Divide, b, a), "(b / a)"),
    (Expression.unary(UnaryOp.Negate, NOT(NOT(p))), "- p"),
    (Expression.cast(AND(b, a), "kg"), '(a AND b) as "kg"'),
    (Expression.quantifier(Quantifier.ForAll, "f", flows.expression, AND(p, T)), "ForAll(f in flows: p)"),
])
def test_normal_forms(tree, normal):
    assert repr(tree.normalize().inner_expression()) == f"Expression({normal})"


@pytest.mark.parametrize("left, right, equivalent", [
    (AND(b, a), AND(a, b), True),
    (bin_(BinaryOp.Equal, bin_(BinaryOp.Equal, a, b), c), bin_(BinaryOp.Equal, a, bin_(BinaryOp.Equal, b, c)),
     True),
    (NOT(bin_(BinaryOp.GreaterThan, x, five)), bin_(BinaryOp.LessThanOrEqual, x, five), True),
    # repeating an operand of a sum or a product changes its value
    (bin_(BinaryOp.Plus, x, x), x, False),
    (bin_(BinaryOp.Multiply, x, x), x, False),
    (bin_(BinaryOp.Equal, x, x), x, False),
    (bin_(BinaryOp.Plus, bin_(BinaryOp.Plus, a, b), a), bin_(BinaryOp.Plus, a, b), False),
    (bin_(BinaryOp.Minus, a, b), bin_(BinaryOp.Minus, b, a), False),
    (AND(p, p), p, True),
])
def test_equivalence(left, right, equivalent):
    assert left.is_equivalent(right) is equivalent
    assert (left.normalize() == right.normalize()) is equivalent
    assert (left.normalize().stable_hash() == right.normalize().stable_hash()) is equivalent


def test_literals_sort_before_variables():
    assert repr(bin_(BinaryOp.Plus, x, Expression.literal("z")).normalize().inner_expression()) == (
        'Expression(("z" + x))')
