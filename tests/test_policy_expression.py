"""The expression classes: static constructors and their checks, rendering, equality,
the enumeration classes, WindowSpec, docstrings and signatures."""

import inspect

import pytest

import kiv_dsl
from kiv_dsl import AggregateFunction, BinaryOp, Expression, Quantifier, Severity, UnaryOp, WindowSpec

x = Expression.variable("x")
flows = Expression.variable("flows")


@pytest.mark.parametrize("build, rendered", [
    (lambda: Expression.literal(True), "true"),
    (lambda: Expression.literal(None), "null"),
    (lambda: Expression.literal({"b": 1, "a": [1, 2.5, None, "q\""]}), '{"a":[1,2.5,null,"q\\""],"b":1}'),
    (lambda: Expression.literal((1, 2)), "[1,2]"),
    (lambda: Expression.literal(2**70), "1.1805916207174113e21"),
    (lambda: Expression.variable("f.quantity"), "f.quantity"),
    (lambda: Expression.quantity("100.50", "USD"), "100.50 USD"),
    (lambda: Expression.time("2024-01-01T00:00:00+01:00"), '"2024-01-01T00:00:00+01:00"'),
    (lambda: Expression.interval("2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"),
     'interval("2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z")'),
    (lambda: Expression.binary(BinaryOp.And, Expression.literal(True), x), "(true AND x)"),
    (lambda: Expression.binary(BinaryOp.GreaterThanOrEqual, x, Expression.literal(5)), "(x >= 5)"),
    (lambda: Expression.unary(UnaryOp.Negate, Expression.literal(5)), "- 5"),
    (lambda: Expression.unary(UnaryOp.Not, x), "NOT x"),
    (lambda: Expression.cast(x, "kg"), 'x as "kg"'),
    (lambda: Expression.quantifier(Quantifier.ForAll, "f", flows, Expression.binary(
        BinaryOp.GreaterThan, Expression.variable("f.quantity"), Expression.literal(0))),
     "ForAll(f in flows: (f.quantity > 0))"),
    (lambda: Expression.member_access("user", "name"), "user.name"),
    (lambda: Expression.aggregation(AggregateFunction.Count, flows), "COUNT(flows)"),
    (lambda: Expression.aggregation(AggregateFunction.Sum, flows, "quantity", Expression.literal(True)),
     "SUM(flows.quantity WHERE true)"),
    (lambda: Expression.aggregation(AggregateFunction.Sum, flows, filter=x), "SUM(flows WHERE x)"),
    (lambda: Expression.aggregation_comprehension(
        AggregateFunction.Sum, "f", flows, Expression.literal(True), Expression.variable("f.quantity"),
        WindowSpec(7, "days"), "kg"), 'SUM(f in flows OVER LAST 7 "days": f.quantity AS "kg")'),
    (lambda: Expression.aggregation_comprehension(
        AggregateFunction.Avg, "f", flows, x, Expression.variable("f.quantity")),
     "AVG(f in flows WHERE x: f.quantity)"),
    (lambda: Expression.group_by("f", flows, Expression.variable("f.resource"), x, filter=x),
     "group_by(f in flows WHERE x: f.resource) { x }"),
])
def test_constructors_render(build, rendered):
    assert repr(build()) == f"Expression({rendered})"


@pytest.mark.parametrize("build, error, message", [
    (lambda: Expression.quantity("abc", "USD"), ValueError, "^Invalid decimal value: "),
    (lambda: Expression.quantity("1e5", "USD"), ValueError, "^Invalid decimal value: "),
    (lambda: Expression.time("2024-01-01"), ValueError, "^Invalid timestamp: "),
    (lambda: Expression.time("2024-02-30T00:00:00Z"), ValueError, "^Invalid timestamp: "),
    (lambda: Expression.interval("x", "2024-01-01T00:00:00Z"), ValueError, "^Invalid start timestamp: "),
    (lambda: Expression.interval("2024-01-01T00:00:00Z", "x"), ValueError, "^Invalid end timestamp: "),
    (lambda: Expression.interval("2024-02-01T00:00:00Z", "2024-01-01T00:00:00Z"), ValueError,
     "^Start time must be before or equal to end time$"),
    (lambda: Expression.literal(float("nan")), ValueError, r"^Invalid float value \(NaN or Infinity\)$"),
    (lambda: Expression.literal({1, 2}), ValueError, "^Cannot convert Python value to JSON: "),
    (lambda: Expression.literal({1: "a"}), TypeError, None),
    (lambda: Expression.binary(UnaryOp.Not, x, x), TypeError, "^argument 'op': "),
    (lambda: Expression.binary(0, x, x), TypeError, "^argument 'op': "),
    (lambda: Expression.binary(BinaryOp.And, 1, x), TypeError, "^argument 'left': "),
    (lambda: Expression.unary(UnaryOp.Not, "x"), TypeError, "^argument 'operand': "),
    (lambda: Expression.quantifier(Quantifier.ForAll, 1, flows, x), TypeError, "^argument 'variable': "),
    (lambda: Expression.aggregation(AggregateFunction.Sum, flows, field=3), TypeError, "^argument 'field': "),
    (lambda: Expression.aggregation(AggregateFunction.Sum, flows, filter="x"), TypeError, "^argument 'filter': "),
    (lambda: Expression.aggregation_comprehension(AggregateFunction.Sum, "f", flows, x, x, window=(1, "h")),
     TypeError, "^argument 'window': "),
    (lambda: Expression.group_by("f", flows, x), TypeError, "condition"),
    (lambda: Expression.variable(name="x", other=1), TypeError, "other"),
    (lambda: Expression(), TypeError, None),
])
def test_constructor_errors(build, error, message):
    with pytest.raises(error, match=message):
        build()


def test_texts_are_kept_as_given():
    assert repr(Expression.time("2024-01-01t00:00:00z")) == 'Expression("2024-01-01t00:00:00z")'
    assert repr(Expression.quantity("-0.000", "kg")) == "Expression(0.000 kg)"


def test_structural_equality():
    def build(op):
        return Expression.binary(op, Expression.variable("a"), Expression.variable("b"))
    assert build(BinaryOp.And) == build(BinaryOp.And)
    assert build(BinaryOp.And) != build(BinaryOp.Or)
    swapped = Expression.binary(BinaryOp.And, Expression.variable("b"), Expression.variable("a"))
    assert build(BinaryOp.And) != swapped
    assert build(BinaryOp.And).is_equivalent(swapped)
    assert Expression.literal(1) != Expression.literal(1.0)
    assert Expression.quantity("1.0", "kg") == Expression.quantity("1.00", "kg")
    assert (x == 1) is False and (x != "x") is True
    with pytest.raises(TypeError):
        x < x  # noqa: B015


def test_window_spec():
    window = WindowSpec(7, "days")
    assert (window.duration, window.unit, repr(window)) == (7, "days", "WindowSpec(duration=7, unit='days')")
    assert WindowSpec(duration=2**64 - 1, unit="x").duration == 2**64 - 1
    for bad in (-1, 2**64):
        with pytest.raises(OverflowError):
            WindowSpec(bad, "days")
    with pytest.raises(TypeError, match="argument 'unit'"):
        WindowSpec(1, None)


@pytest.mark.parametrize("enum, members", [
    (Severity, ["Error", "Warning", "Info"]),
    (UnaryOp, ["Not", "Negate"]),
    (Quantifier, ["ForAll", "Exists", "ExistsUnique"]),
    (AggregateFunction, ["Count", "Sum", "Min", "Max", "Avg"]),
    (BinaryOp, ["And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual",
                "LessThanOrEqual", "Plus", "Minus", "Multiply", "Divide", "Contains", "StartsWith", "EndsWith",
                "Matches", "HasRole", "Before", "After", "During"]),
])
def test_enumerations(enum, members):
    for ordinal, name in enumerate(members):
        member = getattr(enum, name)
        assert (int(member), repr(member)) == (ordinal, f"{enum.__name__}.{name}")
        assert member == ordinal and member == getattr(enum, name)
    assert int(BinaryOp.During) == 19 and int(Severity.Info) == 2
    with pytest.raises(TypeError):
        enum()


def test_docstrings_and_signatures():
    assert Expression.__doc__ == "A policy expression that can be normalized and compared for equivalence."
    assert kiv_dsl.NormalizedExpression.__doc__ == (
        "A normalized expression with a stable hash for caching and equivalence checks.")
    assert kiv_dsl.EvaluationResult.__doc__ == "Result of evaluating a policy against a graph"
    assert Severity.__doc__ == "Severity level for policy violations"
    assert kiv_dsl.Violation.__doc__ == "A policy violation"
    assert str(inspect.signature(Expression.aggregation_comprehension)) == (
        "(function, variable, collection, predicate, projection, window=None, target_unit=None)")
    assert str(inspect.signature(Expression.quantifier)) == "(q, variable, collection, condition)"
    assert str(inspect.signature(WindowSpec)) == "(duration, unit)"
    assert str(inspect.signature(kiv_dsl.Graph.evaluate_policy)) == "(self, /, policy_json)"
    assert str(inspect.signature(Expression.is_equivalent)) == "(self, /, other)"
    assert Expression.quantity.__doc__.endswith('Create a quantity literal expression (e.g., "100 USD").')
    assert kiv_dsl.EvaluationResult.is_satisfied.__doc__ == (
        "Backwards compatible boolean: false if evaluation is unknown (NULL)")
    names = [name for name in vars(Expression) if not name.startswith("_")]
    assert names == ["literal", "variable", "quantity", "time", "interval", "binary", "unary", "cast",
                     "quantifier", "member_access", "aggregation", "aggregation_comprehension", "group_by",
                     "normalize", "is_equivalent"]


def test_result_classes_cannot_be_instantiated():
    for cls in (kiv_dsl.Violation, kiv_dsl.EvaluationResult, kiv_dsl.NormalizedExpression):
        with pytest.raises(TypeError):
            cls()


def test_deep_trees_render_compare_and_normalize():
    # NOT NOT ... x, 4000 levels: every walk over it must work without deep recursion
    deep = x
    for _ in range(4000):
        deep = Expression.unary(UnaryOp.Not, deep)
    same = x
    for _ in range(4000):
        same = Expression.unary(UnaryOp.Not, same)
    assert deep == same
    assert repr(deep) == "Expression(" + "NOT " * 4000 + "x)"
    normalized = deep.normalize()
    assert normalized.inner_expression() == x
    assert deep.is_equivalent(x)
    assert normalized.stable_hash() == x.normalize().stable_hash()


def test_long_chains_are_built_in_linear_time_and_later_use_of_a_part_is_unaffected():
    # 200,000 links: copying each operand would take hours; sharing them takes a second.
    chain = x
    links = []
    for index in range(200_000):
        chain = Expression.binary(BinaryOp.And, chain, Expression.variable(f"v{index}"))
        if index < 3:
            links.append(chain)
    assert repr(links[1]) == "Expression(((x AND v0) AND v1))"
    assert repr(Expression.binary(BinaryOp.Or, links[0], links[0])) == "Expression(((x AND v0) OR (x AND v0)))"
    assert repr(chain).endswith("AND v199999))")
    assert chain == chain and chain != links[2]
    del chain, links  # a chain of shared parts is freed without deep recursion
