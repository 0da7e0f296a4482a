"""The Unit and Dimension classes."""

import math

import pytest

from kiv_dsl import Dimension, Unit


@pytest.mark.parametrize(
    "name, text",
    [
        ("mass", "Mass"),
        ("MASS", "Mass"),
        ("Length", "Length"),
        ("volume", "Volume"),
        ("currency", "Currency"),
        ("TIME", "Time"),
        ("temperature", "Temperature"),
        ("count", "Count"),
        ("Energy", "energy"),
        ("ÉNERGIE", "énergie"),
        ("", ""),
    ],
)
def test_dimension_parse_and_text(name, text):
    dimension = Dimension.parse(name)
    assert str(dimension) == text
    assert repr(dimension) == f"Dimension('{text}')"


def test_dimension_equality_and_hash():
    assert Dimension.parse("mass") == Dimension.parse("MASS")
    assert Dimension.parse("energy") == Dimension.parse("Energy")
    assert Dimension.parse("energy") != Dimension.parse("power")
    assert Dimension.parse("count") != Dimension.parse("mass")
    assert len({Dimension.parse("Mass"), Dimension.parse("mass"), Dimension.parse("x")}) == 2


def test_dimension_cannot_be_constructed():
    with pytest.raises(TypeError):
        Dimension()  # type: ignore[call-arg]


def test_unit_properties_and_repr():
    unit = Unit("lb", "pound", "Mass", 0.45359237, "kg")
    assert (unit.symbol, unit.name, unit.base_unit) == ("lb", "pound", "kg")
    assert unit.base_factor == 0.45359237
    assert repr(unit) == "Unit('lb')"
    assert not hasattr(unit, "dimension")


def test_unit_keywords_and_equality():
    a = Unit(symbol="g", name="gram", dimension="mass", base_factor=0.001, base_unit="kg")
    b = Unit("g", "gram", "Mass", 0.001, "kg")
    assert a == b and hash(a) == hash(b)
    assert a != Unit("g", "gram", "Length", 0.001, "kg")
    assert a != Unit("g", "gram", "Mass", 0.002, "kg")


@pytest.mark.parametrize("factor", [math.nan, math.inf, -math.inf, 1e29, -1e30])
def test_unit_rejects_unrepresentable_factor(factor):
    with pytest.raises(ValueError, match=r"^Invalid base_factor$"):
        Unit("x", "x", "count", factor, "x")


@pytest.mark.parametrize("factor, expected", [(1, 1.0), (0.1, 0.1), (1e-30, 0.0), (-2.5, -2.5), (True, 1.0)])
def test_unit_factor_round_trips_through_decimal(factor, expected):
    assert Unit("x", "x", "count", factor, "x").base_factor == expected


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, r"missing required argument 'symbol'"),
        (("kg", "kilogram", "Mass", 1.0), {}, r"missing required argument 'base_unit'"),
        ((1, "kilogram", "Mass", 1.0, "kg"), {}, r"^argument 'symbol': "),
        (("kg", "kilogram", "Mass", "1", "kg"), {}, r"^argument 'base_factor': "),
        (("kg", "kilogram", None, 1.0, "kg"), {}, r"^argument 'dimension': "),
        (("kg", "kilogram", "Mass", 1.0, "kg", "extra"), {}, r"at most 5 arguments"),
        (("kg", "kilogram", "Mass", 1.0), {"base_unit": "kg", "colour": "red"}, r"unexpected keyword argument 'colour'"),
        (("kg",), {"symbol": "kg"}, r"multiple values for argument 'symbol'"),
    ],
)
def test_unit_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        Unit(*args, **kwargs)


def test_unit_rejects_lone_surrogates():
    with pytest.raises(ValueError):
        Unit("\ud800", "x", "count", 1.0, "x")
