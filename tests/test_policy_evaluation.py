"""Policy evaluation against hand-built graphs: quantifiers, aggregations, group-by,
comprehensions, both logic modes, units, temporal and text operators, violations."""

import datetime
import json

import pytest

import kiv_dsl
from policy_json import (aggregation, binary, cast, comprehension, group_by, lit, member, policy, qty,
                         quantifier, time, unary, var)

FLOWS = var("flows")


@pytest.fixture
def graph():
    """Supplier -> Factory twice (20 kg and 5 kg of Steel); Factory has attributes."""
    g = kiv_dsl.Graph()
    supplier = kiv_dsl.Entity("Supplier")
    factory = kiv_dsl.Entity("Factory")
    factory.set_attribute("code", "5")
    factory.set_attribute("weight", 1500)
    factory.set_attribute("active", True)
    steel = kiv_dsl.Resource("Steel", "kg")
    for record in (supplier, factory):
        g.add_entity(record)
    g.add_resource(steel)
    g.add_role(kiv_dsl.Role("Admin"))
    for quantity in (20.0, 5.0):
        g.add_flow(kiv_dsl.Flow(steel.id, supplier.id, factory.id, quantity))
    return g


def outcome(g, expression, three_valued=True, **kwargs):
    g.set_evaluation_mode(three_valued)
    return g.evaluate_policy(policy(expression, **kwargs)).is_satisfied_tristate


def failure(g, expression, three_valued=False):
    g.set_evaluation_mode(three_valued)
    with pytest.raises(ValueError) as raised:
        g.evaluate_policy(policy(expression))
    message = str(raised.value)
    assert message.startswith("Policy evaluation error: ")
    return message[len("Policy evaluation error: "):]


def flow_quantity_above(threshold, variable="f"):
    return binary("GreaterThan", var(f"{variable}.quantity"), lit(threshold))


@pytest.mark.parametrize("three_valued", [True, False])
@pytest.mark.parametrize("expression, expected", [
    (quantifier("ForAll", "f", FLOWS, flow_quantity_above(10)), False),
    (quantifier("ForAll", "f", FLOWS, flow_quantity_above(1)), True),
    (quantifier("Exists", "f", FLOWS, flow_quantity_above(10)), True),
    (quantifier("Exists", "f", FLOWS, flow_quantity_above(50)), False),
    (quantifier("ExistsUnique", "f", FLOWS, flow_quantity_above(10)), True),
    (quantifier("ExistsUnique", "f", FLOWS, flow_quantity_above(1)), False),
    (quantifier("ForAll", "x", lit([]), lit(False)), True),
    (quantifier("Exists", "x", lit([]), lit(True)), False),
    (quantifier("ExistsUnique", "x", lit([]), lit(True)), False),
    # member access form of the bound variable
    (quantifier("ForAll", "f", FLOWS, binary("GreaterThan", member("f", "quantity"), lit(4))), True),
    # nested quantifiers: every flow has one at least as large
    (quantifier("ForAll", "f", FLOWS, quantifier("Exists", "g", FLOWS, binary(
        "GreaterThanOrEqual", var("g.quantity"), var("f.quantity")))), True),
    # an inner binder of the same name shadows the outer one in its condition...
    (quantifier("ForAll", "x", lit([5]), quantifier("Exists", "x", lit([1]), binary(
        "Equal", var("x"), lit(1)))), True),
    # ...but the inner collection still sees the outer item
    (quantifier("ForAll", "x", lit([[1, 2]]), quantifier("ForAll", "x", var("x"), binary(
        "GreaterThan", var("x"), lit(0)))), True),
    # an aggregation filter does not shadow: the outer item is substituted first
    (quantifier("ForAll", "item", lit([10]), binary("Equal", aggregation(
        "Count", lit([1, 2, 3]), filter=binary("GreaterThan", var("item"), lit(5))), lit(3))), True),
    # the rest after the variable is one key, not a path
    (quantifier("ForAll", "f", lit([{"a.b": 1}]), binary("Equal", var("f.a.b"), lit(1))), True),
    (quantifier("ForAll", "e", var("entities"), binary("StartsWith", var("e.id"), lit(""))), True),
])
def test_quantifiers(graph, expression, expected, three_valued):
    assert outcome(graph, expression, three_valued) is expected


@pytest.mark.parametrize("expression, expected", [
    (binary("Equal", aggregation("Count", FLOWS), lit(2)), True),
    (binary("Equal", aggregation("Sum", FLOWS, "quantity"), lit(25)), True),
    (binary("Equal", aggregation("Min", FLOWS, "quantity"), lit(5)), True),
    (binary("Equal", aggregation("Max", FLOWS, "quantity"), lit(20)), True),
    (binary("Equal", aggregation("Avg", FLOWS, "quantity"), lit(12.5)), True),
    (binary("Equal", aggregation("Count", FLOWS, filter=binary(
        "GreaterThan", var("flow.quantity"), lit(10))), lit(1)), True),
    # texts that parse as decimals contribute; other values do not
    (binary("Equal", aggregation("Sum", lit([{"v": "1.5"}, {"v": 2}, {"v": "x"}, {"v": None}, 3]), "v"),
            lit(3.5)), True),
    # a filter that fails on an item drops it: "a" > 1 is not numeric
    (binary("Equal", aggregation("Count", lit([1, "a", 3]), filter=binary(
        "GreaterThan", var("item"), lit(1))), lit(1)), True),
    (binary("Equal", aggregation("Sum", lit([]), "v"), lit(0)), True),
    (binary("Equal", aggregation("Count", lit([])), lit(0)), True),
    # no values: MIN and AVG are null, which compares as unknown
    (binary("GreaterThan", aggregation("Max", lit([]), "v"), lit(0)), None),
    (binary("GreaterThan", aggregation("Avg", lit([{"v": "x"}]), "v"), lit(0)), None),
    (binary("GreaterThan", unary("Negate", aggregation("Count", FLOWS)), lit(1)), None),
])
def test_aggregations(graph, expression, expected):
    assert outcome(graph, expression) is expected


@pytest.mark.parametrize("expression, expected", [
    (group_by("f", FLOWS, var("f.resource"), binary("Equal", aggregation("Count", var("f")), lit(2))), True),
    (group_by("f", FLOWS, var("f.quantity"), binary("Equal", aggregation("Count", var("f")), lit(1))), True),
    (group_by("f", FLOWS, var("f.quantity"), binary("Equal", aggregation("Count", var("f")), lit(2))), False),
    (group_by("f", FLOWS, var("f.quantity"), binary("Equal", aggregation("Count", var("f")), lit(2)),
              filter=binary("GreaterThan", var("f.quantity"), lit(100))), True),
    # key texts: null and the string "null" share a group
    (group_by("x", lit([None, "null", 1]), var("x"), binary("Equal", aggregation("Count", var("x")), lit(1))),
     False),
    (group_by("x", lit([]), var("x"), lit(False)), True),
])
def test_group_by(graph, expression, expected):
    assert outcome(graph, expression) is expected


def timestamped_graph(ages_in_hours):
    g = kiv_dsl.Graph()
    a, b = kiv_dsl.Entity("A"), kiv_dsl.Entity("B")
    r = kiv_dsl.Resource("R", "kg")
    g.add_entity(a)
    g.add_entity(b)
    g.add_resource(r)
    now = datetime.datetime.now(datetime.timezone.utc)
    for index, age in enumerate(ages_in_hours):
        flow = kiv_dsl.Flow(r.id, a.id, b.id, float(index + 1))
        key = "timestamp" if index % 2 == 0 else "created_at"
        flow.set_attribute(key, (now - datetime.timedelta(hours=age)).isoformat())
        g.add_flow(flow)
    return g


def window(duration, unit):
    return {"duration": duration, "unit": unit}


@pytest.mark.parametrize("expression, expected", [
    (binary("Equal", comprehension("Sum", "f", FLOWS, lit(True), var("f.quantity")), lit(6)), True),
    (binary("Equal", comprehension("Sum", "f", FLOWS, lit(True), var("f.quantity"), window(2, "Hours")),
            lit(3)), True),
    (binary("Equal", comprehension("Count", "f", FLOWS, lit(True), var("f.quantity"), window(90, "minutes")),
            lit(2)), True),
    (binary("Equal", comprehension("Max", "f", FLOWS, binary("LessThan", var("f.quantity"), lit(3)),
                                   var("f.quantity")), lit(2)), True),
    # quantities convert to the target unit: 3 x 1500 g is 4.5 kg
    (binary("Equal", comprehension("Sum", "f", FLOWS, lit(True), qty("1500", "g"), target_unit="kg"),
            lit(4.5)), True),
    (binary("Equal", comprehension("Avg", "x", lit(["1", "2", None, True]), lit(True), var("x")), lit(1.5)),
     True),
    (binary("GreaterThan", comprehension("Sum", "x", lit([None]), lit(True), var("x")), lit(0)), None),
])
def test_comprehensions(expression, expected):
    g = timestamped_graph([1, 1, 30])
    assert outcome(g, expression) is expected


AGGREGATE_AS_TRUTH = "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"


@pytest.mark.parametrize("expression, message", [
    (aggregation("Count", FLOWS), AGGREGATE_AS_TRUTH),
    (unary("Not", aggregation("Count", FLOWS)), AGGREGATE_AS_TRUTH),
    (quantifier("ForAll", "x", lit([1]), comprehension("Sum", "y", lit([]), lit(True), var("y"))), AGGREGATE_AS_TRUTH),
    (group_by("x", lit([1]), var("x"), lit(True), filter=aggregation("Count", FLOWS)), AGGREGATE_AS_TRUTH),
    (binary("Or", lit(True), binary("And", lit(True), aggregation("Count", FLOWS))), AGGREGATE_AS_TRUTH),
    (binary("GreaterThan", aggregation("Sum", FLOWS), lit(0)), "Sum requires a field specification"),
    (binary("GreaterThan", aggregation("Avg", FLOWS), lit(0)), "Avg requires a field specification"),
    (quantifier("ForAll", "r", var("roles"), lit(True)), "Unknown collection: roles"),
    (quantifier("ForAll", "r", var("policies"), lit(True)), "Unknown collection: policies"),
    (quantifier("ForAll", "r", lit(5), lit(True)), "Collection expression must be a variable or array literal"),
    (quantifier("ForAll", "r", member("Factory", "code"), lit(True)),
     "Collection expression must be a variable or array literal"),
    (binary("And", lit(1), lit(True)), "Left operand is not boolean"),
    (binary("Or", lit(True), lit("x")), "Right operand is not boolean"),
    (binary("GreaterThan", lit("a"), lit(1)), "Left operand is not numeric"),
    (binary("LessThan", lit(1), lit([1])), "Right operand is not numeric"),
    (binary("Contains", lit("abc"), lit(5)), "Right operand is not string"),
    (binary("EndsWith", lit(5), lit("abc")), "Left operand is not string"),
    (group_by("x", lit([[1]]), var("x"), lit(True)),
     "Group key must be a string, number, bool, or null literal, got [1]"),
    (group_by("x", lit([1]), var("y"), lit(True)), "Group key must evaluate to a literal"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("y")), lit(0)),
     "Projection in aggregation comprehension must reduce to a literal"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([{"__quantity_value": 1, "__quantity_unit": "kg"}]),
                                         lit(True), var("x")), lit(0)), "Quantity value must be a string"),
    (binary("GreaterThan", comprehension("Sum", "x", lit(["1e5"]), lit(True), var("x")), lit(0)), None),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("x"), window(2, "weeks")), lit(0)),
     "Invalid window unit 'weeks' in aggregation window"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("x"), window(2**64 - 1, "days")),
            lit(0)), "Window duration 18446744073709551615 exceeds supported range"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("x"), window(2**62, "days")),
            lit(0)), "Window duration 4611686018427387904 days exceeds supported range"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("x"), window(10**14, "seconds")),
            lit(0)), None),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), qty("1", "kg"), target_unit="m"),
            lit(0)), "Cannot convert between Mass and Length"),
    (binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), qty("1", "zz"), target_unit="kg"),
            lit(0)), "Unit not found: zz"),
    (binary("GreaterThan", aggregation("Sum", lit([{"v": "79228162514264337593543950335"}] * 2), "v"), lit(0)),
     None),
])
def test_expansion_errors(graph, expression, message):
    if message is None:  # the text of the decimal or time library: checked by prefix elsewhere
        with pytest.raises(ValueError, match="^Policy evaluation error: "):
            graph.evaluate_policy(policy(expression))
        return
    for three_valued in (True, False):
        assert failure(graph, expression, three_valued) == message


def test_sum_overflow_is_reported(graph):
    expression = binary("GreaterThan", aggregation("Sum", lit([{"v": "79228162514264337593543950335"}] * 2), "v"),
                        lit(0))
    assert failure(graph, expression).startswith("Decimal overflow in SUM: ")


BIG = "79228162514264337593543950335"
FLAGGED = binary("And", var("x.flag"), lit(True))


@pytest.mark.parametrize("items, message", [
    # Values are read in order and the first that cannot be read is reported, even after a
    # sum has already overflowed; a predicate that fails on a later item is reported first.
    ([{"flag": True, "v": "abc"}, {"flag": True, "v": BIG}, {"flag": True, "v": BIG}],
     "invalid character 'a' at position 0"),
    ([{"flag": True, "v": BIG}, {"flag": True, "v": BIG}, {"flag": True, "v": "abc"}],
     "invalid character 'a' at position 0"),
    ([{"flag": True, "v": BIG}, {"flag": True, "v": BIG}], "Decimal overflow in SUM: "),
    ([{"flag": True, "v": "abc"}, {"flag": "yes", "v": 1}], "Left operand is not boolean"),
])
def test_comprehension_errors_come_in_the_order_of_reading_all_values_first(graph, items, message):
    expression = binary("GreaterThan", comprehension("Sum", "x", lit(items), FLAGGED, var("x.v")), lit(0))
    assert failure(graph, expression).startswith(message)


def test_a_count_of_the_items_themselves_counts_every_kept_item(graph):
    kept = binary("GreaterThan", member("f", "quantity"), lit(10))
    for projection in (var("f"), member("f", "id"), var("f.quantity")):
        counted = comprehension("Count", "f", FLOWS, kept, projection)
        assert outcome(graph, binary("Equal", counted, lit(1))) is True


def test_window_reaching_outside_the_calendar(graph):
    expression = binary("GreaterThan", comprehension("Sum", "x", lit([1]), lit(True), var("x"),
                                                     window(10**14, "seconds")), lit(0))
    assert failure(graph, expression).startswith("Window of 100000000000000 seconds reaches outside")


BOTH = "both"


@pytest.mark.parametrize("expression, two_valued, three_valued", [
    # a missing member is null: false in two-valued mode, unknown in three-valued mode
    (member("Factory", "flag"), False, None),
    (member("Factory", "active"), True, True),
    (member("Nobody", "active"), False, None),
    (binary("GreaterThan", qty("1", "kg"), qty("500", "g")), True, True),
    (binary("LessThan", qty("1", "kg"), qty("500", "g")), False, False),
    (binary("GreaterThan", qty("100", "kg"), lit(5)),
     "Cannot compare quantity with unit 'kg' to unitless value", None),
    (binary("GreaterThan", lit(5), qty("100", "kg")),
     "Cannot compare unitless value to quantity with unit 'kg'", None),
    (binary("GreaterThan", qty("1", "kg"), qty("1", "m")),
     "Unit conversion failed: Cannot convert between Length and Mass", None),
    (binary("GreaterThan", qty("1", "kg"), qty("1", "zz")), "Invalid unit 'zz': Unit not found: zz", None),
    (binary("GreaterThan", qty("1", "USD"), qty("1", "EUR")),
     "Unit conversion failed: Conversion not defined from EUR to USD", None),
    (binary("GreaterThan", member("Factory", "code"), lit(4)), True, True),
    (binary("GreaterThan", member("Factory", "active"), lit(4)), "Expected numeric value, got: true", None),
    # equality of values: structural in two-valued mode, numeric where both read as numbers in three
    (binary("Equal", member("Factory", "code"), lit(5)), False, True),
    (binary("Equal", member("Factory", "name"), lit(5)), False, None),
    (binary("Equal", member("Factory", "name"), lit("Factory")), True, True),
    (binary("NotEqual", member("Factory", "name"), lit("Factory")), False, False),
    (binary("Equal", qty("1", "kg"), qty("1000", "g")), False, True),
    (binary("Equal", member("Factory", "missing"), lit(1)), False, None),
    (binary("Equal", cast(member("Factory", "weight"), "kg"), qty("1500", "kg")), True, True),
    (binary("Equal", cast(qty("1500", "g"), "kg"), qty("1.50", "kg")), False, True),
    (binary("GreaterThan", cast(qty("1500", "g"), "kg"), qty("1.4", "kg")), True, True),
    (binary("GreaterThan", cast(qty("1", "kg"), "m"), qty("1", "m")),
     "Cannot cast from 'kg' (Mass) to 'm' (Length)", None),
    (binary("GreaterThan", cast(member("Factory", "name"), "kg"), lit(1)),
     "Invalid cast operand: ", None),
    (binary("GreaterThan", cast(member("Factory", "active"), "kg"), lit(1)),
     "Cannot cast non-numeric value true to kg", None),
    (binary("GreaterThan", cast(lit(1), "zz"), lit(1)), "Unknown target unit 'zz': Unit not found: zz", None),
    (cast(lit(True), "kg"), "Cannot cast non-numeric value true to kg", BOTH),
    (binary("Contains", member("Factory", "name"), lit("act")), True, True),
    (binary("StartsWith", member("Factory", "name"), lit(1)), "Expected string value", None),
    (binary("EndsWith", member("Factory", "missing"), lit("x")), "Expected string value", None),
    (binary("Before", time("2024-01-01T00:00:00Z"), time("2024-02-01T00:00:00+01:00")), True, True),
    (binary("After", time("2024-01-01T00:00:00Z"), time("2024-02-01T00:00:00Z")), False, False),
    (binary("After", lit("nope"), time("2024-02-01T00:00:00Z")), "Failed to parse left timestamp 'nope': ", None),
    (binary("Before", time("2024-02-01T00:00:00Z"), lit("10000-01-01T00:00:00Z")),
     "Failed to parse right timestamp '10000-01-01T00:00:00Z': ", None),
    (binary("During", time("2024-01-01T00:00:00Z"), time("2024-02-01T00:00:00Z")),
     "'during' operator requires interval semantics which are not yet implemented. Use 'before' and 'after' "
     "for timestamp comparisons.", BOTH),
    (binary("During", lit("x"), time("2024-02-01T00:00:00Z")), "Failed to parse left timestamp 'x': ", BOTH),
    (binary("HasRole", lit("Admin"), lit("Admin")), True, True),
    (binary("HasRole", lit(["Admin", 3]), lit("Admin")), True, True),
    (binary("HasRole", lit({"roles": ["Ops"]}), lit("Admin")), False, False),
    (binary("HasRole", lit({"name": "Factory"}), lit("Admin")), False, False),
    (binary("HasRole", lit("Factory"), lit("Admin")), False, False),
    (binary("HasRole", lit("Admin"), lit(1)), "Expected string value", BOTH),
    (binary("Matches", lit("abc"), lit("p")), "Pattern 'p' not found in namespace 'default'", BOTH),
    (binary("Matches", lit(1), lit("p")), "Expected string value", None),
    (binary("Plus", member("Factory", "weight"), lit(1)), "Arithmetic operations not supported in boolean context",
     BOTH),
    (var("y"), "Cannot evaluate unexpanded variable: y", BOTH),
    (lit(None), "Expected boolean literal, got: null", None),
    (lit("yes"), 'Expected boolean literal, got: "yes"', None),
    (qty("1", "kg"), "Cannot evaluate quantity literal in boolean context",
     "Cannot convert quantity to boolean; compare against a threshold instead"),
    (time("2024-01-01T00:00:00Z"), "Cannot evaluate time literal in boolean context",
     "Cannot convert time to boolean; use temporal comparison operators"),
    (member("Factory", "weight"), "Expected boolean value for member 'Factory.weight', but found 1500", None),
    (unary("Negate", member("Factory", "active")), "Negate operator not supported in boolean context", BOTH),
    (unary("Not", member("Factory", "flag")), True, None),
    (binary("And", lit(False), member("Factory", "flag")), False, False),
    (binary("Or", lit(True), member("Factory", "flag")), True, True),
    (binary("And", lit(True), member("Factory", "flag")), False, None),
    (binary("And", lit(False), var("y")), "Cannot evaluate unexpanded variable: y", BOTH),
    (binary("Equal", binary("And", member("Factory", "active"), lit(True)), lit(True)),
     "Expected a runtime-resolvable expression (literal, member access, or aggregation)", None),
    # a quantifier chain left unfolded: its first bad condition in order is the error
    (quantifier("ForAll", "x", lit([1, None, "s"]), var("x")), "Expected boolean literal, got: 1", None),
    (quantifier("Exists", "x", lit([False, None]), var("x")), "Expected boolean literal, got: null", None),
    (quantifier("ForAll", "x", lit([True, False, None]), var("x")), "Expected boolean literal, got: null", False),
    (quantifier("ForAll", "x", lit([True, None]), binary("And", var("x"), member("Factory", "active"))),
     "Expected boolean literal, got: null", None),
    (quantifier("Exists", "x", lit([[1], [2]]), binary("Equal", aggregation("Count", var("x")), lit(2))), False,
     False),
])
def test_evaluation_modes(graph, expression, two_valued, three_valued):
    for mode, expected in ((False, two_valued), (True, three_valued)):
        if expected == BOTH:
            expected = two_valued
        if isinstance(expected, str):
            assert failure(graph, expression, mode).startswith(expected)
        else:
            assert outcome(graph, expression, mode) is expected, mode


@pytest.mark.parametrize("modality, severity", [
    ("Obligation", kiv_dsl.Severity.Error),
    ("Prohibition", kiv_dsl.Severity.Error),
    ("Permission", kiv_dsl.Severity.Info),
])
def test_violations_carry_the_severity_of_the_modality(graph, modality, severity):
    violated = quantifier("ForAll", "f", FLOWS, flow_quantity_above(10))
    result = graph.evaluate_policy(policy(violated, name="Big flows", modality=modality))
    assert (result.is_satisfied, result.is_satisfied_tristate) == (False, False)
    [violation] = result.violations
    assert (violation.name, violation.message, violation.severity) == (
        "Big flows", "Policy 'Big flows' was violated", severity)
    assert repr(violation) == (f"Violation(name='Big flows', message='Policy 'Big flows' was violated', "
                               f"severity='{'Info' if modality == 'Permission' else 'Error'}')")
    assert repr(result) == "EvaluationResult(is_satisfied=false, is_satisfied_tristate=Some(false), violations=1)"


def test_unknown_and_satisfied_results(graph):
    unknown = graph.evaluate_policy(policy(member("Factory", "flag"), name="Flag"))
    assert (unknown.is_satisfied, unknown.is_satisfied_tristate) == (False, None)
    assert [v.message for v in unknown.violations] == ["Policy 'Flag' evaluation is UNKNOWN (NULL)"]
    assert repr(unknown) == "EvaluationResult(is_satisfied=false, is_satisfied_tristate=None, violations=1)"
    satisfied = graph.evaluate_policy(policy(lit(True)))
    assert (satisfied.is_satisfied, satisfied.is_satisfied_tristate, satisfied.violations) == (True, True, [])
    assert repr(satisfied) == "EvaluationResult(is_satisfied=true, is_satisfied_tristate=Some(true), violations=0)"


def test_evaluation_reads_the_mode_of_the_graph(graph):
    expression = member("Factory", "flag")
    assert graph.use_three_valued_logic() is True
    assert graph.evaluate_policy(policy(expression)).is_satisfied_tristate is None
    graph.set_evaluation_mode(False)
    assert graph.evaluate_policy(policy(expression)).is_satisfied_tristate is False


@pytest.mark.parametrize("method", ["add_policy", "evaluate_policy"])
@pytest.mark.parametrize("text, fragment", [
    ("{", "EOF while parsing"),
    ('{"name": "p"}', "missing field"),
    (policy(lit(True)).replace('"tags": []', '"tagz": []'), "missing field"),
    (policy({"Bogus": 1}), "unknown variant"),
])
def test_bad_policy_json(graph, method, text, fragment):
    with pytest.raises(ValueError, match="^Invalid Policy JSON: ") as raised:
        getattr(graph, method)(text)
    assert fragment in str(raised.value)


def test_add_policy_keeps_the_graph_unchanged_on_a_duplicate(graph):
    text = policy(lit(True), policy_id="6ba7b810-9dad-11d1-80b4-00c04fd430c8")
    assert graph.add_policy(text) is None
    with pytest.raises(ValueError) as raised:
        graph.add_policy(text)
    assert str(raised.value) == (
        "Add policy error: Policy with ID 6ba7b810-9dad-11d1-80b4-00c04fd430c8 already exists")


@pytest.mark.parametrize("three_valued", [True, False])
def test_contains_is_linear_in_a_hostile_needle(graph, three_valued):
    # A naive search compares the 1 MB needle at each of 9 million places (hours); this
    # text and needle, one folded as literals and one read from an attribute, take
    # milliseconds with a linear search.
    text, needle = "a" * 10_000_000, "a" * 1_000_000 + "b"
    entity = kiv_dsl.Entity("Text")
    entity.set_attribute("body", text)
    graph.add_entity(entity)
    for haystack in (lit(text), member("Text", "body")):
        assert outcome(graph, binary("Contains", haystack, lit(needle)), three_valued) is False
        assert outcome(graph, binary("Contains", haystack, lit(needle[:-1])), three_valued) is True


def test_add_policy_refuses_a_second_policy_of_the_same_name_and_namespace(graph):
    graph.add_policy(policy(lit(True), name="p", namespace="sales"))
    graph.add_policy(policy(lit(True), name="p", namespace="ops"))
    with pytest.raises(ValueError) as raised:
        graph.add_policy(policy(lit(False), name="p", namespace="sales"))
    assert str(raised.value) == "Add policy error: Policy 'p' already declared in namespace 'sales'"
    # What add_policy accepts, the CALM document carries and import_calm reads back.
    imported = kiv_dsl.Graph.import_calm(graph.export_calm())
    policies = [node for node in json.loads(imported.export_calm())["nodes"] if node["name"] == "p"]
    assert [node["namespace"] for node in policies] == ["sales", "ops"]


def test_policy_methods_take_keywords_and_check_types(graph):
    assert graph.evaluate_policy(policy_json=policy(lit(True))).is_satisfied
    with pytest.raises(TypeError, match="argument 'policy_json'"):
        graph.evaluate_policy(5)
