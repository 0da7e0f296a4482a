// Decimal parsing, text form, comparison, arithmetic with its rounding and overflow
// boundaries, and conversions from and to double. Expected arithmetic results were
// checked against Python's decimal module with the same rounding rules (the randomized
// comparison lives in tests/test_decimal_oracle.py).
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace kiv::util {
namespace {

// The largest mantissa that fits in 96 bits; every valid value's digits without the point stay at
// or below this.
constexpr std::string_view kMax = "79228162514264337593543950335";         // 2^96 - 1
constexpr std::string_view kMaxPlusOne = "79228162514264337593543950336";  // 2^96
constexpr std::string_view kTiny = "0.0000000000000000000000000001";       // 10^-28
// Zero written with the 28 fractional digits that a scale of 28 allows; zero results keep their
// scale, so it appears whenever an operation rounds to nothing at that scale.
constexpr std::string_view kZeroAtMaxScale = "0.0000000000000000000000000000";
// The exclusive upper bound on a mantissa; 2^96 itself is rejected.
constexpr unsigned __int128 kMantissaLimit = static_cast<unsigned __int128>(1) << 96;

// On failure the test is marked failed but a default zero is returned, so the rest of the case
// still runs.
Decimal must_parse(std::string_view text) {
  auto parsed = Decimal::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return parsed.value_or(Decimal{});
}

// Result text, or "error: {message}", so that tables can hold both outcomes.
std::string shown(const std::expected<Decimal, DecimalError>& result) {
  // Turns both outcomes into strings, letting a single EXPECT_EQ compare either a value's text or
  // an error message.
  return result ? result->to_string() : "error: " + result.error().message;
}

std::string with(std::string_view prefix, std::string_view text) {
  return std::string(prefix) + std::string(text);
}

// One accepted input with the canonical text, sign and scale it must produce.
struct ValidTextCase {
  std::string input;
  std::string canonical;
  bool negative;
  uint32_t scale;
};

TEST(DecimalParseTest, AcceptsSignedDigitsWithOptionalFraction) {
  // Leading integer zeros are dropped, even forty of them with no effect on range, while trailing
  // fractional zeros are kept as scale. A negative zero loses its sign but keeps its scale:
  // "-0.00" shows as "0.00".
  const ValidTextCase cases[] = {
      {"0", "0", false, 0},
      {"3", "3", false, 0},
      {"+5", "5", false, 0},
      {"-12.50", "-12.50", true, 2},
      {"10.50", "10.50", false, 2},
      {"007", "7", false, 0},
      {"-0.001", "-0.001", true, 3},
      {"0.000000001", "0.000000001", false, 9},
      {"-0", "0", false, 0},
      {"-0.00", "0.00", false, 2},
      {"+0.0", "0.0", false, 1},
      {std::string(kTiny), std::string(kTiny), false, 28},
      {std::string(kZeroAtMaxScale), std::string(kZeroAtMaxScale), false, 28},
      {std::string(kMax), std::string(kMax), false, 0},
      {with("-", kMax), with("-", kMax), true, 0},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", false, 28},
      {std::string(40, '0') + "1.5", "1.5", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = Decimal::parse(c.input);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->to_string(), c.canonical);
    EXPECT_EQ(parsed->is_negative(), c.negative);
    EXPECT_EQ(parsed->scale(), c.scale);
  }
}

TEST(DecimalParseTest, MantissaAndScaleOfParsedText) {
  // The mantissa is the digit string without the point, trailing zeros included: "-1234.5600"
  // gives 12345600 at scale 4.
  const Decimal value = must_parse("-1234.5600");
  EXPECT_EQ(value.mantissa(), static_cast<unsigned __int128>(12345600));
  EXPECT_EQ(value.scale(), 4u);
  EXPECT_TRUE(value.is_negative());
  EXPECT_EQ(must_parse(kMax).mantissa(), kMantissaLimit - 1);
  // A zero with a fractional part still counts as zero.
  EXPECT_TRUE(must_parse("0.000").is_zero());
}

struct InvalidTextCase {
  std::string input;
  std::string message;
};

TEST(DecimalParseTest, RejectsMalformedTextNamingTheProblem) {
  // Positions are zero-based byte indexes. Bytes outside printable ASCII are shown as \xHH, so
  // multi-byte UTF-8 input is reported by its first byte, and exponent, separator, hex, nan and
  // inf spellings are all rejected as stray characters.
  const InvalidTextCase cases[] = {
      {"", "empty text"},
      {"+", "no digits"},
      {"-", "no digits"},
      {".5", "no digits before '.'"},
      {"-.5", "no digits before '.'"},
      {".", "no digits before '.'"},
      {"1.", "no digits after '.'"},
      {"-7.", "no digits after '.'"},
      {"1.x", "invalid character 'x' at position 2"},
      {"1.2.3", "invalid character '.' at position 3"},
      {" 1", "invalid character ' ' at position 0"},
      {"1 ", "invalid character ' ' at position 1"},
      {"1e5", "invalid character 'e' at position 1"},
      {"1E-5", "invalid character 'E' at position 1"},
      {"--1", "invalid character '-' at position 1"},
      {"+-1", "invalid character '-' at position 1"},
      {"1,5", "invalid character ',' at position 1"},
      {"1_000", "invalid character '_' at position 1"},
      {"0x10", "invalid character 'x' at position 1"},
      {"nan", "invalid character 'n' at position 0"},
      {"-inf", "invalid character 'i' at position 1"},
      {"12\t", "invalid character '\\x09' at position 2"},
      {std::string("1\0", 2), "invalid character '\\x00' at position 1"},
      {"\xef\xbc\x91", "invalid character '\\xef' at position 0"},  // fullwidth digit one
      {"5\xc3\xa9", "invalid character '\\xc3' at position 1"},
      // syntax is checked before range
      {"1.00000000000000000000000000000x", "invalid character 'x' at position 31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = Decimal::parse(c.input);
    ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(DecimalParseTest, RejectsValuesOutsideTheRange) {
  // More than 28 fractional digits is rejected even when the extra digits are zeros or the value
  // is zero. Integer range is judged on the mantissa, so "7922816251426433759354395033.6" fails
  // because its digits equal 2^96.
  const InvalidTextCase cases[] = {
      {"1.00000000000000000000000000000", "more than 28 fractional digits"},
      {"0.00000000000000000000000000001", "more than 28 fractional digits"},
      {"-0.00000000000000000000000000000", "more than 28 fractional digits"},
      {std::string(kMaxPlusOne), "value out of range"},
      {with("-", kMaxPlusOne), "value out of range"},
      {"7922816251426433759354395033.6", "value out of range"},
      {"7.9228162514264337593543950336", "value out of range"},
      {"100000000000000000000000000000", "value out of range"},
      {std::string(400, '9'), "value out of range"},
      {"1" + std::string(100, '0') + ".5", "value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = Decimal::parse(c.input);
    ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(DecimalConstructionTest, FromIntCoversTheWholeInt64Range) {
  EXPECT_EQ(Decimal::from_int(0).to_string(), "0");
  EXPECT_EQ(Decimal::from_int(-1).to_string(), "-1");
  // Both ends of int64 convert exactly, including the minimum, whose magnitude has no positive
  // int64 counterpart.
  EXPECT_EQ(Decimal::from_int(std::numeric_limits<int64_t>::max()).to_string(), "9223372036854775807");
  EXPECT_EQ(Decimal::from_int(std::numeric_limits<int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_int(42).scale(), 0u);
}

TEST(DecimalConstructionTest, FromPartsChecksRangeAndNormalizesZero) {
  // A mantissa of 1250 at scale 2 with the negative flag reads as -12.50.
  EXPECT_EQ(shown(Decimal::from_parts(true, 1250, 2)), "-12.50");
  EXPECT_EQ(shown(Decimal::from_parts(false, kMantissaLimit - 1, 28)), "7.9228162514264337593543950335");
  // A mantissa equal to 2^96 is out of range even at scale 0.
  EXPECT_EQ(shown(Decimal::from_parts(false, kMantissaLimit, 0)), "error: value out of range");
  EXPECT_EQ(shown(Decimal::from_parts(false, 1, 29)), "error: scale above 28");

  // Zero with the negative flag is accepted but stored as positive, keeping scale 3.
  const auto negative_zero = Decimal::from_parts(true, 0, 3);
  ASSERT_TRUE(negative_zero.has_value());
  EXPECT_FALSE(negative_zero->is_negative());
  EXPECT_EQ(negative_zero->to_string(), "0.000");
}

TEST(DecimalConstructionTest, DefaultIsZeroAtScaleZero) {
  const Decimal zero;
  EXPECT_TRUE(zero.is_zero());
  EXPECT_FALSE(zero.is_negative());
  EXPECT_EQ(zero.to_string(), "0");
}

TEST(DecimalSignTest, NegatedAndAbs) {
  EXPECT_EQ(must_parse("1.50").negated().to_string(), "-1.50");
  EXPECT_EQ(must_parse("-1.50").negated().to_string(), "1.50");
  EXPECT_EQ(must_parse("-1.50").abs().to_string(), "1.50");
  EXPECT_EQ(must_parse("1.50").abs().to_string(), "1.50");
  // Negating -kMax reproduces kMax exactly: sign, mantissa and scale.
  EXPECT_TRUE(must_parse(with("-", kMax)).negated().identical(must_parse(kMax)));

  // Negating zero never yields a negative zero; the scale survives.
  const Decimal negated_zero = must_parse("0.00").negated();
  EXPECT_FALSE(negated_zero.is_negative());
  EXPECT_EQ(negated_zero.to_string(), "0.00");
}

struct OrderCase {
  std::string left;
  std::string right;
  std::strong_ordering expected;
};

TEST(DecimalCompareTest, OrdersNumerically) {
  const auto less = std::strong_ordering::less;
  const auto equal = std::strong_ordering::equal;
  const auto greater = std::strong_ordering::greater;
  // Ordering ignores scale ("1.0" equals "1.00") and compares numerically across signs. Values
  // differing only in the 28th fractional digit or near the 96-bit limit must still order
  // correctly.
  const OrderCase cases[] = {
      {"1.0", "1.00", equal},
      {"0", "0.000", equal},
      {"-1", "0", less},
      {"0", "0.5", less},
      {"-0.5", "-1", greater},
      {"-2", "-1.5", less},
      {"-1.50", "-1.5", equal},
      {"0.1", "0.09", greater},
      {"10", "9.999999999999999999999999999", greater},
      {std::string(kTiny), "0", greater},
      {std::string(kTiny), "-0.0000000000000000000000000001", greater},
      {std::string(kMax), "7922816251426433759354395033.5", greater},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950334", greater},
      {with("-", kMax), "-7.9228162514264337593543950335", less},
      {"2", "10", less},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + " <=> " + c.right);
    const Decimal left = must_parse(c.left);
    const Decimal right = must_parse(c.right);
    EXPECT_EQ(left <=> right, c.expected);
    // Swapping operands must reverse the result: 0 <=> less is greater.
    EXPECT_EQ(right <=> left, 0 <=> c.expected);
    EXPECT_EQ(left == right, c.expected == equal);
  }
}

// == compares value, while identical also requires equal scale and sign; "-0" parses to positive
// zero, so it is identical to "0".
TEST(DecimalCompareTest, IdenticalAlsoComparesTheScale) {
  EXPECT_TRUE(must_parse("1.0") == must_parse("1.00"));
  EXPECT_FALSE(must_parse("1.0").identical(must_parse("1.00")));
  EXPECT_TRUE(must_parse("1.00").identical(must_parse("+1.00")));
  EXPECT_TRUE(must_parse("-0").identical(must_parse("0")));
  EXPECT_FALSE(must_parse("-1").identical(must_parse("1")));
}

// One binary-operation case: the two operand texts and the expected shown() text.
struct ArithmeticCase {
  std::string left;
  std::string right;
  std::string expected;  // result text or "error: {message}"
};

// Takes a pointer to a Decimal member function with the shared add/sub/mul/div signature, so one
// loop runs every table.
void expect_results(const ArithmeticCase* begin, const ArithmeticCase* end,
                    std::expected<Decimal, DecimalError> (Decimal::*operation)(const Decimal&) const,
                    std::string_view symbol) {
  for (const auto* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->left + " " + std::string(symbol) + " " + c->right);
    EXPECT_EQ(shown((must_parse(c->left).*operation)(must_parse(c->right))), c->expected);
  }
}

TEST(DecimalArithmeticTest, AddAlignsScalesAndRoundsWhenTooWide) {
  const std::string max(kMax);
  // The result takes the larger operand scale: 1.5 + 1.50 = 3.00. Near the limit, rounding is half
  // to even: max + 0.4 rounds back to max, ...334 + 0.5 stays ...334 (even), ...333 + 0.5 becomes
  // ...334. max + 0.5 would round to 2^96 and overflows; -max + max is 0 at scale 0.
  const ArithmeticCase cases[] = {
      {"1.5", "1.50", "3.00"},
      {"0.1", "0.2", "0.3"},
      {"-1.5", "1.5", "0.0"},
      {"1", "-3", "-2"},
      {"-1.25", "-0.75", "-2.00"},
      {"0", "0.000", "0.000"},
      {"1", std::string(kTiny), "1.0000000000000000000000000001"},
      // 29 digits at scale 28 do not fit 96 bits: rounded to scale 27, half to even
      {"10", std::string(kTiny), "10.000000000000000000000000000"},
      {"10", "0.0000000000000000000000000005", "10.000000000000000000000000000"},
      {"10", "0.0000000000000000000000000015", "10.000000000000000000000000002"},
      {std::string(kTiny), "79228162514264337593543950334", "79228162514264337593543950334"},
      {max, "0.4", max},
      {"79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
      {"79228162514264337593543950333", "0.5", "79228162514264337593543950334"},
      {max, "0", max},
      {max, "1", "error: Decimal overflow"},
      {max, "0.5", "error: Decimal overflow"},
      {max, max, "error: Decimal overflow"},
      {with("-", kMax), "-0.5", "error: Decimal overflow"},
      {with("-", kMax), max, "0"},
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::add, "+");
}

TEST(DecimalArithmeticTest, SubKeepsTheLargerScaleAndNeverGivesNegativeZero) {
  // Subtracting equal values gives zero at the larger scale: 1 - 1.00 = 0.00; -max - 0.4 rounds
  // back to -max.
  const ArithmeticCase cases[] = {
      {"1", "1.00", "0.00"},
      {"0", "5", "-5"},
      {"2.5", "-2.5", "5.0"},
      {"-3", "-3.000", "0.000"},
      {"0.1", "0.25", "-0.15"},
      {std::string(kTiny), std::string(kTiny), std::string(kZeroAtMaxScale)},
      {with("-", kMax), "0.4", with("-", kMax)},
      {with("-", kMax), "1", "error: Decimal overflow"},
      {"0", with("-", kMax), std::string(kMax)},
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::sub, "-");
  // Checks the sign directly, since a negative zero would still print without a minus sign.
  EXPECT_FALSE(must_parse("1.5").sub(must_parse("1.50"))->is_negative());
}

TEST(DecimalArithmeticTest, MulAddsScalesAndRoundsWhenTooWide) {
  const std::string max(kMax);
  const std::string tiny(kTiny);
  // The result scale is the sum of the operand scales: 1.5 * 2.0 = 3.00 at scale 2. With tiny:
  // 0.5e-28 ties to even 0, 1.5e-28 becomes 2e-28 and -2.5e-28 becomes -2e-28. -max * tiny needs
  // no rounding and gives -7.92... at scale 28. 2^64 * 2^31 = 2^95 fits.
  const ArithmeticCase cases[] = {
      {"1.5", "2.0", "3.00"},
      {"-2", "3", "-6"},
      {"-0.5", "0", "0.0"},
      {"0.1", "0.1", "0.01"},
      {"-1.1", "-1.1", "1.21"},
      // scale 56 rounds to 28, half to even, with digits below the halfway point counted
      {tiny, tiny, std::string(kZeroAtMaxScale)},
      {"0.5", tiny, std::string(kZeroAtMaxScale)},
      {"1.5", tiny, "0.0000000000000000000000000002"},
      {"-2.5", tiny, "-0.0000000000000000000000000002"},
      {tiny, "0.5000000000000000000000000001", tiny},
      {with("-", kMax), tiny, "-7.9228162514264337593543950335"},
      // operands beyond 64 bits and products beyond 128 bits
      {"18446744073709551616", "2147483648", "39614081257132168796771975168"},
      {"2814749767.10656", "28147497671.0656", "79228162514264337593.54395034"},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", "62.771017353866807638357894230"},
      {"3.1415926535897932384626433832", "2.7182818284590452353602874713", "8.539734222673567065463550869"},
      {max, "1", max},
      {max, "2", "error: Decimal overflow"},
      {max, "-2", "error: Decimal overflow"},
      {max, max, "error: Decimal overflow"},
      {"281474976710656", "281474976710656", "error: Decimal overflow"},  // exactly 2^96
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::mul, "*");
}

TEST(DecimalArithmeticTest, DivGivesExactQuotientsAtTheirSmallestScale) {
  const std::string max(kMax);
  // Exact quotients drop trailing zeros: 1.500 / 1 = 1.5 and 1.0 / 0.1 = 10. Zero quotients come
  // back as "0" at scale 0 without a sign, as with 0.00 / -3.
  const ArithmeticCase cases[] = {
      {"1.500", "1", "1.5"},
      {"3000", "1", "3000"},
      {"0.45359237", "0.001", "453.59237"},
      {"1", "4", "0.25"},
      {"1", "-4", "-0.25"},
      {"-6", "-3", "2"},
      {"7", "7", "1"},
      {"1.0", "0.1", "10"},
      {"0", "5", "0"},
      {"0.00", "-3", "0"},
      {"1", "1024", "0.0009765625"},
      {"1", std::string(kTiny), "10000000000000000000000000000"},
      {max, "1", max},
      {max, "3", "26409387504754779197847983445"},
      {"50000000000000000000000000001", "3", "16666666666666666666666666667"},
      // divisors beyond 64 bits
      {"79228162514264337593543950334", "39614081257132168796771975167", "2"},
      {"-0.0000000000000000000000000002", "39614081257132168796771975168", std::string(kZeroAtMaxScale)},
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::div, "/");
}

TEST(DecimalArithmeticTest, DivRoundsOtherQuotientsTo28SignificantDigits) {
  const std::string max(kMax);
  // Non-terminating quotients keep 28 significant digits: 1/3 has twenty-eight threes after the
  // point, 10/3 has one integer digit and 27 fractional ones. 50000000000000000000000000000/3 =
  // 16666666666666666666666666666.67 keeps 28 digits, rounds the last up to 7 and pads with 0 at
  // scale 0. 1.99...9 / 2 = 0.99...95 ties to even and carries to 1.000...0 at scale 28.
  const ArithmeticCase cases[] = {
      {"1", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"10", "3", "3.333333333333333333333333333"},
      {"1", "3000", "0.0003333333333333333333333333"},
      {"-1", "3", "-0.3333333333333333333333333333"},
      {"1", "7", "0.1428571428571428571428571429"},
      {"12345.6789", "7", "1763.668414285714285714285714"},
      {max, "11", "7202560228569485235776722758"},
      // quotients of 10^28 and more: 28 significant digits, shown at scale 0
      {"50000000000000000000000000000", "3", "16666666666666666666666666670"},
      {max, "7.1", "11158896128769625013175204270"},
      {max, "-2.0000000000000000000000000001", "-39614081257132168796771975170"},
      // finite but more than 28 fractional digits: limited to scale 28
      {"1", "1099511627776", "0.0000000000009094947017729282"},
      {std::string(kTiny), "4", std::string(kZeroAtMaxScale)},
      {"0.0000000000000000000000000003", "2", "0.0000000000000000000000000002"},
      {std::string(kTiny), max, std::string(kZeroAtMaxScale)},
      // a carry into a new digit keeps the scale the quotient was rounded to
      {"1.9999999999999999999999999999", "2", "1.0000000000000000000000000000"},
      {max, "39614081257132168796771975168", "2.000000000000000000000000000"},
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::div, "/");
}

TEST(DecimalArithmeticTest, DivReportsZeroDivisorAndOverflow) {
  const std::string max(kMax);
  const ArithmeticCase cases[] = {
      {"1", "0", "error: Division by zero"},
      {"0", "0.00", "error: Division by zero"},
      {max, "-0", "error: Division by zero"},
      {"10", std::string(kTiny), "error: Decimal overflow"},
      {max, "0.1", "error: Decimal overflow"},
      {with("-", kMax), "0.5", "error: Decimal overflow"},
      {max, std::string(kTiny), "error: Decimal overflow"},
  };
  expect_results(std::begin(cases), std::end(cases), &Decimal::div, "/");
}

TEST(DecimalArithmeticTest, ResultsAreUsableOperands) {
  // A rounded result must itself be a valid decimal: chaining never breaks the invariants.
  auto third = must_parse("1").div(must_parse("3"));
  ASSERT_TRUE(third.has_value());
  auto sum = third->add(*third)->add(*third);
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->to_string(), "0.9999999999999999999999999999");
  EXPECT_LT(sum->mantissa(), kMantissaLimit);
  EXPECT_EQ(shown(sum->sub(must_parse("1"))), "-0.0000000000000000000000000001");
}

struct FromDoubleCase {
  double input;
  std::string expected;
};

TEST(DecimalDoubleTest, FromDoubleUsesTheShortestRoundTripDigits) {
  // The shortest text that reads back as the same double is used, so 0.1 becomes "0.1", not its
  // exact binary expansion. Digits past scale 28 round half to even: 2.5e-28 gives 2e-28 and
  // 1.234e-27 gives 12e-28. 7.922816251426433e+28 is just below 2^96 and is padded with zeros.
  const FromDoubleCase cases[] = {
      {10.0, "10"},
      {10.5, "10.5"},
      {0.1, "0.1"},
      {-0.1, "-0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789.123, "123456789.123"},
      {1e20, "100000000000000000000"},
      {-7.5e-5, "-0.000075"},
      {0.0, "0"},
      {-0.0, "0"},
      // beyond scale 28: rounded half to even
      {1e-30, std::string(kZeroAtMaxScale)},
      {-1e-30, std::string(kZeroAtMaxScale)},
      {5e-324, std::string(kZeroAtMaxScale)},
      {1.5e-28, "0.0000000000000000000000000002"},
      {2.5e-28, "0.0000000000000000000000000002"},
      {3.5e-28, "0.0000000000000000000000000004"},
      {1.234e-27, "0.0000000000000000000000000012"},
      {7.922816251426433e+28, "79228162514264330000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto converted = Decimal::from_double(c.input);
    ASSERT_TRUE(converted.has_value()) << converted.error().message;
    EXPECT_EQ(converted->to_string(), c.expected);
    // No result may be a negative zero, including those from -0.0 and -1e-30.
    EXPECT_FALSE(converted->is_zero() && converted->is_negative());
  }
}

TEST(DecimalDoubleTest, FromDoubleRejectsNonFiniteAndOutOfRangeValues) {
  // The error message spells the value out in plain digits with no exponent, even for DBL_MAX.
  // 7.922816251426434e+28 is the next such text above 2^96, so it fails.
  const FromDoubleCase cases[] = {
      {std::nan(""), "Unable to represent NaN as Decimal"},
      {std::numeric_limits<double>::infinity(), "Unable to represent inf as Decimal"},
      {-std::numeric_limits<double>::infinity(), "Unable to represent -inf as Decimal"},
      {1e29, "Unable to represent 100000000000000000000000000000 as Decimal"},
      {-1e29, "Unable to represent -100000000000000000000000000000 as Decimal"},
      {7.922816251426434e+28, "Unable to represent 79228162514264340000000000000 as Decimal"},
      {DBL_MAX, "Unable to represent 17976931348623157" + std::string(292, '0') + " as Decimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto converted = Decimal::from_double(c.input);
    ASSERT_FALSE(converted.has_value()) << converted->to_string();
    EXPECT_EQ(converted.error().message, c.expected);
  }
}

TEST(DecimalDoubleTest, ToDoubleIsCorrectlyRounded) {
  struct Case {
    std::string input;
    double expected;
  };
  // 2^53 + 1 and 2^53 + 3 sit halfway between two doubles and must round to the even neighbour;
  // kMax rounds up to 2^96.
  const Case cases[] = {
      {"0.1", 0.1},
      {"-2.5", -2.5},
      {"0.00", 0.0},
      {std::string(kTiny), 1e-28},
      {std::string(kMax), 79228162514264337593543950336.0},  // 2^96
      {"9007199254740993", 9007199254740992.0},              // 2^53 + 1: tie to even
      {"9007199254740995", 9007199254740996.0},              // 2^53 + 3: tie to even
      {"0.3333333333333333333333333333", 1.0 / 3.0},
      {"-7.9228162514264337593543950335", -7.9228162514264335},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(must_parse(c.input).to_double(), c.expected);
  }
  // "-0.0" parses as positive zero, so the double must not carry a sign bit.
  EXPECT_FALSE(std::signbit(must_parse("-0.0").to_double()));
}

TEST(DecimalDoubleTest, DoublesWithinScale28RoundTrip) {
  // Each value's shortest digits fit within scale 28, so converting to Decimal and back must
  // return the same double.
  const double values[] = {0.1, -0.1, 1.0 / 3.0, 123.456, 1e20, -7.5, 2.0 / 7.0, 1e-10, 6.02214076e23, 5e-28};
  for (double value : values) {
    SCOPED_TRACE(value);
    const auto converted = Decimal::from_double(value);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->to_double(), value);
  }
}

}  // namespace
}  // namespace kiv::util

namespace kiv::util {
namespace {

// The direct conversion agrees with reading the decimal's text, bit for bit.
TEST(DecimalDoubleTest, DirectConversionMatchesTheTextEverywhere) {
  // A fixed seed keeps the 200000 samples identical on every run.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Every third sample uses all 64 bits; the rest are shifted right by a random amount so small
    // mantissas are covered as well.
    const uint64_t bits = i % 3 == 0 ? random() : random() >> (random() % 64);
    const uint32_t scale = static_cast<uint32_t>(random() % 29);
    // Below 2^64 and at scale 28 or less, every sample is in range; even indexes are negative.
    const auto value = Decimal::from_parts(i % 2 == 0, bits, scale);
    ASSERT_TRUE(value.has_value());
    const std::string text = value->to_string();
    double expected = 0;
    // from_chars gives the correctly rounded double of the decimal text, which is the reference
    // result here.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(value->to_double(), expected) << text;
  }
}

}  // namespace
}  // namespace kiv::util
