"""Differential test of the core's decimal type against Python's decimal module.

The decimal_calc tool (tests/cpp/tools) evaluates one "op a [b]" line per input line; its
results are compared with the same operations done in Python's decimal at high precision
and then rounded by the core's documented rules:

- add/sub/mul: exact result, rounded half-to-even to the largest scale <= 28 whose
  mantissa fits 96 bits; an overflow error when even scale 0 does not fit.
- div: the exact quotient at its smallest scale when it has at most 28 fractional digits
  and fits; otherwise rounded once, half-to-even, to 28 significant digits or scale 28,
  whichever is coarser (never below scale 0), keeping the scale it was rounded to.
- fromdouble: the shortest round-trip digits of the float, rounded to scale 28 at most.
"""

from __future__ import annotations

import os
import random
import re
import subprocess
from decimal import ROUND_HALF_EVEN, Context, Decimal, Inexact, InvalidOperation
from pathlib import Path

import pytest

MANTISSA_LIMIT = 2**96
MAX_SCALE = 28
SIGNIFICANT_DIGITS = 28
CASES_PER_OPERATION = 3000

# Far more digits than any exact sum, product or terminating quotient of two operands
# can need (a terminating quotient has at most ~96 fractional digits plus ~85 others).
# A non-terminating quotient rounded at 400 digits cannot land on a false tie at digit 28:
# its expansion (denominator below 2^96 after reduction) never has more than 29
# consecutive 9s or 0s. InvalidOperation traps, so a quantize that would not fit raises
# instead of quietly giving NaN.
EXACT = Context(prec=400, rounding=ROUND_HALF_EVEN, traps=[InvalidOperation])

VALID_TEXT = re.compile(r"[+-]?[0-9]+(\.[0-9]+)?")


def tool_path() -> Path:
    tools_dir = os.environ.get("KIV_TEST_TOOLS_DIR")
    if not tools_dir:
        pytest.skip("KIV_TEST_TOOLS_DIR is not set; it names the directory holding decimal_calc")
    path = Path(tools_dir) / "decimal_calc"
    if not path.is_file():
        pytest.skip(f"{path} does not exist; build the decimal_calc test tool first")
    return path


def run_tool(lines: list[str]) -> list[str]:
    completed = subprocess.run(
        [str(tool_path())],
        input="".join(line + "\n" for line in lines),
        capture_output=True,
        text=True,
        check=True,
        timeout=120,
    )
    outputs = completed.stdout.splitlines()
    assert len(outputs) == len(lines)
    return outputs


# ---- the core's rules, expressed over Python's decimal -------------------------------


def scale_of(value: Decimal) -> int:
    return -value.as_tuple().exponent


def mantissa_of(value: Decimal) -> int:
    return abs(int(value.scaleb(scale_of(value), context=EXACT)))


def text_of(value: Decimal) -> str:
    """Plain text keeping the scale; zero is never negative."""
    if value.is_zero():
        value = value.copy_abs()
    return format(value, "f")


def rounded_to_scale(value: Decimal, scale: int) -> Decimal:
    return value.quantize(Decimal(1).scaleb(-scale), rounding=ROUND_HALF_EVEN, context=EXACT)


def fits(value: Decimal) -> bool:
    return mantissa_of(value) < MANTISSA_LIMIT and 0 <= scale_of(value) <= MAX_SCALE


def fit_exact_result(value: Decimal) -> str:
    """An exact sum, difference or product, at the largest scale that fits."""
    scale = scale_of(value)
    for target in range(min(scale, MAX_SCALE), -1, -1):
        rounded = rounded_to_scale(value, target)
        if mantissa_of(rounded) < MANTISSA_LIMIT:
            return text_of(rounded)
    return "error: Decimal overflow"


def smallest_scale(value: Decimal) -> Decimal:
    reduced = value.normalize(context=EXACT)
    return rounded_to_scale(reduced, 0) if scale_of(reduced) < 0 else reduced


def expected_div(a: Decimal, b: Decimal) -> str:
    if b.is_zero():
        return "error: Division by zero"
    if a.is_zero():
        return "0"
    EXACT.clear_flags()
    quotient = EXACT.divide(a, b)
    if not EXACT.flags[Inexact]:
        exact = smallest_scale(quotient)
        if fits(exact):
            return text_of(exact)
    rounding_scale = min(MAX_SCALE, SIGNIFICANT_DIGITS - 1 - quotient.adjusted())
    rounded = rounded_to_scale(quotient, rounding_scale)
    if rounding_scale < 0:
        rounded = rounded_to_scale(rounded, 0)
    if mantissa_of(rounded) >= MANTISSA_LIMIT:
        return "error: Decimal overflow"
    return text_of(rounded)


def expected_parse(text: str) -> str:
    if not VALID_TEXT.fullmatch(text):
        return "error"
    value = Decimal(text)
    if scale_of(value) > MAX_SCALE:
        return "error: more than 28 fractional digits"
    if mantissa_of(value) >= MANTISSA_LIMIT:
        return "error: value out of range"
    return text_of(value)


def expected_from_double(number: float) -> str:
    shown = repr(number)
    if number != number:
        return "error: Unable to represent NaN as Decimal"
    if number in (float("inf"), float("-inf")):
        return f"error: Unable to represent {'-' if number < 0 else ''}inf as Decimal"
    value = smallest_scale(Decimal(shown))
    if scale_of(value) > MAX_SCALE:
        value = rounded_to_scale(value, MAX_SCALE)
    if mantissa_of(value) >= MANTISSA_LIMIT:
        return f"error: Unable to represent {text_of(value)} as Decimal"
    return text_of(value)


def expected_binary(operation: str, a: Decimal, b: Decimal) -> str:
    if operation == "add":
        return fit_exact_result(EXACT.add(a, b))
    if operation == "sub":
        return fit_exact_result(EXACT.subtract(a, b))
    if operation == "mul":
        return fit_exact_result(EXACT.multiply(a, b))
    if operation == "div":
        return expected_div(a, b)
    if operation == "cmp":
        return str((a > b) - (a < b))
    raise AssertionError(operation)


# ---- operand generation ---------------------------------------------------------------


def random_mantissa(rng: random.Random) -> int:
    kind = rng.randrange(8)
    if kind == 7:
        # halfway digits followed by zeros or by a lone 1: exact ties and near-ties after
        # rounding away many digits
        return 5 * 10 ** rng.randrange(0, 28) + rng.choice([0, 1])
    if kind == 0:
        return 0
    if kind == 1:
        return rng.randrange(1, 1000)
    if kind == 2:
        return rng.randrange(10 ** rng.randrange(1, 29))
    if kind == 3:
        return MANTISSA_LIMIT - 1 - rng.randrange(1000)
    if kind == 4:
        return 10 ** rng.randrange(0, 29) * rng.choice([1, 2, 5, 3, 7])
    if kind == 5:
        return 2 ** rng.randrange(0, 96)
    return rng.getrandbits(rng.randrange(1, 97))


def operand_text(mantissa: int, scale: int, negative: bool) -> str:
    digits = str(mantissa).rjust(scale + 1, "0")
    text = digits if scale == 0 else f"{digits[:-scale]}.{digits[-scale:]}"
    return ("-" if negative else "") + text


def random_operand(rng: random.Random) -> str:
    scale = rng.choice([0, 0, 1, 2, rng.randrange(29), 28])
    return operand_text(random_mantissa(rng), scale, rng.random() < 0.4)


def random_parse_text(rng: random.Random) -> str:
    kind = rng.randrange(5)
    if kind == 0:
        # valid shapes, some with more than 28 fractional digits or too many digits
        whole = str(rng.getrandbits(rng.randrange(1, 100)))
        fraction = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 32)))
        sign = rng.choice(["", "", "-", "+"])
        return sign + whole + ("." + fraction if fraction else "")
    if kind == 1:
        return random_operand(rng)
    # near-valid text with a stray character somewhere
    text = list(random_operand(rng))
    text.insert(rng.randrange(len(text) + 1), rng.choice("+-.eE_x,"))
    return "".join(text)


def random_double(rng: random.Random) -> float:
    kind = rng.randrange(6)
    if kind == 0:
        return rng.choice([0.0, -0.0, float("nan"), float("inf"), float("-inf"), 5e-324,
                           1.7976931348623157e308, 7.922816251426434e28, 7.922816251426433e28])
    if kind == 1:
        return rng.uniform(-1000, 1000)
    if kind == 2:
        return rng.random() * 10.0 ** rng.randrange(-35, 35) * rng.choice([1, -1])
    if kind == 3:
        # few digits near the scale-28 boundary, where half-to-even rounding decides
        return float(f"{rng.randrange(1, 100)}e-{rng.randrange(27, 31)}")
    if kind == 4:
        return float(rng.randrange(-(10**18), 10**18)) / 10 ** rng.randrange(0, 20)
    return rng.uniform(-1e30, 1e30)


# ---- tests ------------------------------------------------------------------------------


@pytest.mark.parametrize("operation", ["add", "sub", "mul", "div", "cmp"])
def test_binary_operations_match_python_decimal(operation: str) -> None:
    rng = random.Random(f"decimal-{operation}")
    pairs = [(random_operand(rng), random_operand(rng)) for _ in range(CASES_PER_OPERATION)]
    outputs = run_tool([f"{operation} {a} {b}" for a, b in pairs])
    mismatches = []
    for (a, b), actual in zip(pairs, outputs):
        expected = expected_binary(operation, Decimal(a), Decimal(b))
        if actual != expected:
            mismatches.append(f"{operation} {a} {b}: got {actual}, expected {expected}")
    assert not mismatches, "\n".join(mismatches[:20])


def test_parse_matches_python_decimal() -> None:
    rng = random.Random("decimal-parse")
    texts = [random_parse_text(rng) for _ in range(CASES_PER_OPERATION)]
    outputs = run_tool([f"parse {text}" for text in texts])
    mismatches = []
    for text, actual in zip(texts, outputs):
        expected = expected_parse(text)
        # syntax error texts are pinned by the unit tests; here only the verdict counts
        verdict = actual if expected != "error" else actual[: len("error")]
        if verdict != expected:
            mismatches.append(f"parse {text}: got {actual}, expected {expected}")
    assert not mismatches, "\n".join(mismatches[:20])


def test_from_double_matches_python_repr_digits() -> None:
    rng = random.Random("decimal-fromdouble")
    numbers = [random_double(rng) for _ in range(CASES_PER_OPERATION)]
    outputs = run_tool([f"fromdouble {number!r}" for number in numbers])
    mismatches = []
    for number, actual in zip(numbers, outputs):
        expected = expected_from_double(number)
        if actual != expected:
            mismatches.append(f"fromdouble {number!r}: got {actual}, expected {expected}")
    assert not mismatches, "\n".join(mismatches[:20])
