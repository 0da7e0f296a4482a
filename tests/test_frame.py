"""The module frame: argument parsing, Python/JSON conversions, enumeration classes,
borrow guards and internal-error handling, exercised through the test-only probe."""

import collections
import inspect
import json
import math
import types

import pytest


# ---- argument parsing ----

def test_positional_and_keyword_arguments(probe):
    assert probe.signature_probe("a") == ("a", None, False, 0, 0.0)
    assert probe.signature_probe("a", "b", True, 3, 1.5) == ("a", "b", True, 3, 1.5)
    assert probe.signature_probe(ratio=2, text="t", flag=False, label=None) == ("t", None, False, 0, 2.0)


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((), {}, TypeError, r"signature_probe\(\) missing required argument 'text' \(pos 1\)"),
        (("a", None, False, 0, 0.0, 1), {}, TypeError, r"takes at most 5 arguments \(6 given\)"),
        (("a",), {"nope": 1}, TypeError, r"got an unexpected keyword argument 'nope'"),
        (("a",), {"text": "b"}, TypeError, r"got multiple values for argument 'text'"),
        ((b"a",), {}, TypeError, r"^argument 'text': expected str, got bytes$"),
        (("a", 3), {}, TypeError, r"^argument 'label': expected str, got int$"),
        (("a",), {"flag": 1}, TypeError, r"^argument 'flag': expected bool, got int$"),
        (("a",), {"size": -1}, OverflowError, r"^argument 'size': "),
        (("a",), {"size": 2**64}, OverflowError, r"^argument 'size': "),
        (("a",), {"size": 1.5}, TypeError, r"^argument 'size': expected int, got float$"),
        (("a",), {"ratio": "x"}, TypeError, r"^argument 'ratio': expected float, got str$"),
        (("a",), {"ratio": 10**400}, OverflowError, r"^argument 'ratio': "),
    ],
)
def test_argument_errors(probe, args, kwargs, error, message):
    with pytest.raises(error, match=message):
        probe.signature_probe(*args, **kwargs)


def test_unencodable_string_argument_is_a_value_error(probe):
    with pytest.raises(UnicodeEncodeError):
        probe.signature_probe("\udcff")


def test_text_signature_from_docstring(probe):
    assert str(inspect.signature(probe.signature_probe)) == "(text, label=None, flag=False, size=0, ratio=0.0)"
    assert str(inspect.signature(probe.Cell)) == "(value)"
    assert str(inspect.signature(probe.Cell.read)) == "(self, /, callback)"


# ---- Python to JSON, literal form ----

class Indexable:
    def __index__(self):
        return 7


class Floaty:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize(
    "value, expected",
    [
        ({"a": [1, 2.5, True, None, "x", (3,)]}, {"a": [1, 2.5, True, None, "x", [3]]}),
        (True, True),
        (False, False),
        (-5, -5),
        (2**63 - 1, 2**63 - 1),
        (2**63, 9.223372036854776e18),
        (-(2**63) - 1, -9.223372036854776e18),
        (Indexable(), 7),
        (Floaty(), 2.5),
        ("é\n", "é\n"),
        ([], []),
        ({}, {}),
    ],
)
def test_literal_conversion(probe, value, expected):
    text = probe.to_json_literal(value)
    assert json.loads(text) == expected
    assert type(json.loads(text)) is type(expected)


def test_literal_true_is_never_one(probe):
    assert probe.to_json_literal([True, 1]) == "[true,1]"


@pytest.mark.parametrize(
    "value, error, message",
    [
        (math.nan, ValueError, r"^Invalid float value \(NaN or Infinity\)$"),
        ([1, math.inf], ValueError, r"^Invalid float value \(NaN or Infinity\)$"),
        ({1, 2}, ValueError, r"^Cannot convert Python value to JSON: \{1, 2\}$"),
        (b"x", ValueError, r"^Cannot convert Python value to JSON: b'x'$"),
        (10**400, ValueError, r"^Cannot convert Python value to JSON: 1000"),
        ({1: "a"}, TypeError, r"keys must be str"),
        ({"a": {2: 3}}, TypeError, r"keys must be str"),
    ],
)
def test_literal_conversion_errors(probe, value, error, message):
    with pytest.raises(error, match=message):
        probe.to_json_literal(value)


# ---- Python to JSON, general form ----

class Seq(collections.abc.Sequence):
    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return index * 10


class Table(collections.abc.Mapping):
    def __init__(self, data):
        self._data = dict(data)

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (Table({"z": 1, "a": [2]}), {"a": [2], "z": 1}),
        (True, True),
        (2**64 - 1, 2**64 - 1),
        (-(2**63), -(2**63)),
        ((1, [2]), [1, [2]]),
        ({"k": {"n": 1.5}}, {"k": {"n": 1.5}}),
        (math.inf, None),
        (math.nan, None),
        (frozenset(["a"]), ["a"]),
        (Seq(), [0, 10]),
        (collections.OrderedDict(b=1, a=2), {"a": 2, "b": 1}),
        (types.MappingProxyType({"m": [1]}), {"m": [1]}),
    ],
)
def test_general_conversion(probe, value, expected):
    assert json.loads(probe.to_json_general(value)) == expected


def test_general_conversion_of_a_set_of_strings(probe):
    assert sorted(json.loads(probe.to_json_general({"x", "y"}))) == ["x", "y"]


@pytest.mark.parametrize(
    "value, error",
    [
        (b"x", TypeError),
        (bytearray(b"x"), TypeError),
        (object(), TypeError),
        ({1: "a"}, TypeError),
        (2**64, ValueError),
        (-(2**63) - 1, ValueError),
    ],
)
def test_general_conversion_errors(probe, value, error):
    with pytest.raises(error):
        probe.to_json_general(value)


@pytest.mark.parametrize("convert", ["to_json_literal", "to_json_general"])
def test_nesting_is_bounded(probe, convert):
    function = getattr(probe, convert)
    ok = []
    for _ in range(127):
        ok = [ok]
    function(ok)
    too_deep = [ok]
    with pytest.raises(ValueError, match="nested deeper than 128"):
        function([too_deep])
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(ValueError, match="nested deeper than 128"):
        function(cyclic)


class Mutator:
    """A value whose conversion mutates the dict being converted."""

    def __init__(self, target, action):
        self.target = target
        self.action = action

    def __float__(self):
        self.action(self.target)
        return 1.0

    def __iter__(self):
        self.action(self.target)
        return iter([])

    def __len__(self):
        return 0

    def __getitem__(self, index):
        raise IndexError


@pytest.mark.parametrize(
    "action, message",
    [
        (lambda d: d.update(extra=1), "dictionary changed size during iteration"),
        (lambda d: d.pop("a", None), "dictionary changed size during iteration"),
    ],
)
def test_dict_mutated_during_literal_conversion(probe, action, message):
    target = {}
    target["a"] = Mutator(target, action)
    target["b"] = 1
    with pytest.raises(RuntimeError, match=message):
        probe.to_json_literal(target)


# ---- JSON to Python ----

def test_json_to_python_types_and_order(probe):
    value = probe.from_json('{"b": [1, -2, 1.0, 18446744073709551615], "a": null, "c": {"t": true}}')
    assert value == {"a": None, "b": [1, -2, 1.0, 2**64 - 1], "c": {"t": True}}
    assert list(value) == ["a", "b", "c"]
    assert type(value["b"][2]) is float and type(value["b"][0]) is int


def test_json_to_python_handles_any_depth(probe):
    value = probe.deep_json(200_000)
    depth = 0
    while value:
        value = value[0]
        depth += 1
    assert depth == 199_999


# ---- enumeration classes ----

def test_enum_members(probe):
    Color = probe.Color
    assert repr(Color.Red) == "Color.Red"
    assert [int(Color.Red), int(Color.Green), int(Color.Blue)] == [0, 1, 2]
    assert isinstance(Color.Green, Color)
    assert Color.Green is Color.Green


@pytest.mark.parametrize(
    "left, other, equal",
    [
        ("Red", lambda Color: Color.Red, True),
        ("Red", lambda Color: Color.Blue, False),
        ("Green", lambda Color: 1, True),
        ("Green", lambda Color: 2, False),
        ("Red", lambda Color: -1, False),
        ("Red", lambda Color: 2**70, False),
        ("Red", lambda Color: "Red", False),
        ("Red", lambda Color: 0.0, False),
    ],
)
def test_enum_equality(probe, left, other, equal):
    member = getattr(probe.Color, left)
    other = other(probe.Color)
    assert (member == other) is equal
    assert (member != other) is (not equal)


def test_enum_ordering_is_not_supported(probe):
    with pytest.raises(TypeError):
        probe.Color.Red < probe.Color.Blue  # noqa: B015
    with pytest.raises(TypeError):
        probe.Color.Red <= 1  # noqa: B015


def test_enum_hash_and_construction(probe):
    assert len({probe.Color.Red, probe.Color.Red, probe.Color.Blue}) == 2
    with pytest.raises(TypeError):
        probe.Color()


# ---- borrow guard ----

def test_reentrant_write_during_read_is_refused(probe):
    cell = probe.Cell(1)
    with pytest.raises(RuntimeError, match=r"^Already borrowed$"):
        cell.read(lambda: cell.write(lambda: None))
    assert cell.value == 1


def test_reentrant_read_during_write_is_refused(probe):
    cell = probe.Cell(1)
    with pytest.raises(RuntimeError, match=r"^Already mutably borrowed$"):
        cell.write(lambda: cell.value)
    assert cell.value == 1


def test_nested_reads_and_sequential_writes_are_allowed(probe):
    cell = probe.Cell(5)
    assert cell.read(lambda: cell.read(lambda: cell.value)) == 5
    cell.write(lambda: None)
    cell.write(lambda: None)
    assert cell.value == 7


# ---- internal failures ----

def test_internal_failure_is_a_base_exception(probe):
    with pytest.raises(BaseException) as caught:
        probe.raise_internal()
    assert not isinstance(caught.value, Exception)
    assert "probe failure" in str(caught.value)
