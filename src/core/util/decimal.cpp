// Exact decimal arithmetic over a 96-bit mantissa and a scale of 0..28, with the
// half-to-even rounding rules documented in decimal.h.
//
// Intermediate results (the product of two mantissas, a mantissa aligned to another
// scale, a dividend scaled up for division) can need more than 128 bits, so they are held
// in a small fixed-width unsigned integer private to this file.
//
// Choices the header leaves open:
// - Parse errors name the first problem found, scanning left to right; a character
//   position is its 0-based offset (all valid characters are ASCII, so the offset of the
//   first invalid one is the same in bytes and in characters).
// - An inexact quotient keeps the scale it was rounded to, trailing zeros included; only
//   exact quotients are reduced to their smallest scale. A quotient of 10^28 or more is
//   still rounded to 28 significant digits and shown at scale 0 (it then ends in zeros).
#include "util/decimal.h"

#include "util/double_text.h"
#include "util/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace kiv::util {

namespace {

using uint128 = unsigned __int128;

constexpr uint128 kMantissaLimit = uint128{1} << 96;
constexpr uint32_t kMaxPow10Small = 19;  // largest power of ten below 2^64

constexpr std::array<uint64_t, kMaxPow10Small + 1> make_small_powers_of_ten() {
  std::array<uint64_t, kMaxPow10Small + 1> powers{};
  uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}

constexpr auto kSmallPowersOfTen = make_small_powers_of_ten();

// Unsigned integer of five 64-bit limbs (least significant first). The largest value
// this file builds is a 96-bit mantissa times 10^56 (the scaled dividend in division),
// below 2^283, so no operation here can carry out of the top limb.
class WideUint {
 public:
  static constexpr size_t kLimbs = 5;

  WideUint() = default;
  explicit WideUint(uint128 value)
      : limbs_{static_cast<uint64_t>(value), static_cast<uint64_t>(value >> 64), 0, 0, 0} {}

  static WideUint product(uint128 left, uint128 right) {
    WideUint low(left);
    low.multiply_small(static_cast<uint64_t>(right));
    WideUint high(left);
    high.multiply_small(static_cast<uint64_t>(right >> 64));
    high.shift_limbs_up();
    low.add(high);
    return low;
  }

  bool is_zero() const {
    for (uint64_t limb : limbs_) {
      if (limb != 0) return false;
    }
    return true;
  }

  bool is_odd() const { return (limbs_[0] & 1) != 0; }

  bool fits_mantissa() const {
    for (size_t i = 2; i < kLimbs; ++i) {
      if (limbs_[i] != 0) return false;
    }
    return limbs_[1] < (uint64_t{1} << 32);
  }

  bool fits_uint64() const {
    for (size_t i = 1; i < kLimbs; ++i) {
      if (limbs_[i] != 0) return false;
    }
    return true;
  }

  uint128 low_bits() const { return (static_cast<uint128>(limbs_[1]) << 64) | limbs_[0]; }

  void multiply_small(uint64_t factor) {
    uint64_t carry = 0;
    for (uint64_t& limb : limbs_) {
      const uint128 wide = static_cast<uint128>(limb) * factor + carry;
      limb = static_cast<uint64_t>(wide);
      carry = static_cast<uint64_t>(wide >> 64);
    }
  }

  void multiply_pow10(uint32_t exponent) {
    while (exponent > 0) {
      const uint32_t step = std::min(exponent, kMaxPow10Small);
      multiply_small(kSmallPowersOfTen[step]);
      exponent -= step;
    }
  }

  void add(const WideUint& other) {
    uint64_t carry = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      const uint128 sum = static_cast<uint128>(limbs_[i]) + other.limbs_[i] + carry;
      limbs_[i] = static_cast<uint64_t>(sum);
      carry = static_cast<uint64_t>(sum >> 64);
    }
  }

  void add_one() {
    for (uint64_t& limb : limbs_) {
      if (++limb != 0) return;
    }
  }

  // Requires *this >= other.
  void subtract(const WideUint& other) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      const uint64_t subtrahend = other.limbs_[i];
      const uint64_t difference = limbs_[i] - subtrahend - borrow;
      borrow = (limbs_[i] < subtrahend || (limbs_[i] == subtrahend && borrow != 0)) ? 1 : 0;
      limbs_[i] = difference;
    }
  }

  std::strong_ordering compare(const WideUint& other) const {
    for (size_t i = kLimbs; i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] <=> other.limbs_[i];
    }
    return std::strong_ordering::equal;
  }

  // Divides in place and returns the remainder. `divisor` must not be zero.
  uint64_t divide_small(uint64_t divisor) {
    uint64_t remainder = 0;
    for (size_t i = kLimbs; i-- > 0;) {
      const uint128 current = (static_cast<uint128>(remainder) << 64) | limbs_[i];
      limbs_[i] = static_cast<uint64_t>(current / divisor);
      remainder = static_cast<uint64_t>(current % divisor);
    }
    return remainder;
  }

  // Divides in place and returns the remainder. `divisor` must be nonzero and below
  // 2^96, so that twice the running remainder still fits 128 bits.
  uint128 divide_mantissa(uint128 divisor) {
    if (divisor <= UINT64_MAX) return divide_small(static_cast<uint64_t>(divisor));
    size_t used_limbs = kLimbs;
    while (used_limbs > 0 && limbs_[used_limbs - 1] == 0) --used_limbs;
    WideUint quotient;
    uint128 remainder = 0;
    for (size_t bit = used_limbs * 64; bit-- > 0;) {
      remainder = (remainder << 1) | ((limbs_[bit / 64] >> (bit % 64)) & 1);
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient.limbs_[bit / 64] |= uint64_t{1} << (bit % 64);
      }
    }
    *this = quotient;
    return remainder;
  }

  uint32_t decimal_digit_count() const {
    if (is_zero()) return 0;
    WideUint rest = *this;
    uint32_t count = 0;
    while (!rest.fits_uint64()) {
      rest.divide_small(kSmallPowersOfTen[kMaxPow10Small]);
      count += kMaxPow10Small;
    }
    for (uint64_t value = rest.limbs_[0]; value != 0; value /= 10) ++count;
    return count;
  }

 private:
  void shift_limbs_up() {
    for (size_t i = kLimbs - 1; i > 0; --i) limbs_[i] = limbs_[i - 1];
    limbs_[0] = 0;
  }

  std::array<uint64_t, kLimbs> limbs_{};
};

// value / 10^digits, rounded half-to-even. `inexact_below` says whether the value itself
// was already truncated (a nonzero division remainder), which breaks exact ties upwards.
WideUint divide_pow10_half_even(WideUint value, uint32_t digits, bool inexact_below = false) {
  if (digits == 0) return value;
  bool sticky = inexact_below;
  while (digits > kMaxPow10Small) {
    sticky |= value.divide_small(kSmallPowersOfTen[kMaxPow10Small]) != 0;
    digits -= kMaxPow10Small;
  }
  const uint64_t remainder = value.divide_small(kSmallPowersOfTen[digits]);
  const uint64_t half = kSmallPowersOfTen[digits] / 2;
  if (remainder > half || (remainder == half && (sticky || value.is_odd()))) value.add_one();
  return value;
}

std::expected<Decimal, DecimalError> overflow() {
  return std::unexpected(DecimalError{"Decimal overflow"});
}

// The value magnitude / 10^scale at the largest scale <= 28 whose half-to-even rounding
// has a mantissa below 2^96; an overflow error when not even scale 0 does.
std::expected<Decimal, DecimalError> fit_to_decimal(bool negative, const WideUint& magnitude,
                                                    uint32_t scale) {
  for (uint32_t dropped = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0; dropped <= scale;
       ++dropped) {
    const WideUint rounded = divide_pow10_half_even(magnitude, dropped);
    if (rounded.fits_mantissa()) {
      return Decimal::from_parts(negative, rounded.low_bits(), scale - dropped);
    }
  }
  return overflow();
}

WideUint aligned_mantissa(const Decimal& value, uint32_t scale) {
  WideUint mantissa(value.mantissa());
  mantissa.multiply_pow10(scale - value.scale());
  return mantissa;
}

// left + (right with its sign replaced by right_negative).
std::expected<Decimal, DecimalError> add_signed(const Decimal& left, bool right_negative,
                                                const Decimal& right) {
  const uint32_t scale = std::max(left.scale(), right.scale());
  const bool left_negative = left.is_negative();
  if (left.scale() == right.scale()) {
    // Common case: both mantissas are below 2^96, so plain 128-bit arithmetic is exact.
    const uint128 a = left.mantissa();
    const uint128 b = right.mantissa();
    if (left_negative == right_negative) {
      if (a + b < kMantissaLimit) return Decimal::from_parts(left_negative, a + b, scale);
    } else {
      return a >= b ? Decimal::from_parts(left_negative, a - b, scale)
                    : Decimal::from_parts(right_negative, b - a, scale);
    }
  }
  WideUint a = aligned_mantissa(left, scale);
  WideUint b = aligned_mantissa(right, scale);
  if (left_negative == right_negative) {
    a.add(b);
    return fit_to_decimal(left_negative, a, scale);
  }
  if (a.compare(b) >= 0) {
    a.subtract(b);
    return fit_to_decimal(left_negative, a, scale);
  }
  b.subtract(a);
  return fit_to_decimal(right_negative, b, scale);
}

// Rounds a quotient given as quotient_at_max_scale / 10^28 plus a fraction
// remainder / divisor of one unit in the last place. The rounding position is 28
// significant digits or scale 28, whichever is coarser.
std::expected<Decimal, DecimalError> round_quotient(bool negative, WideUint quotient_at_max_scale,
                                                    uint128 remainder, uint128 divisor) {
  constexpr int kSignificantDigits = 28;
  constexpr int kMaxScale = static_cast<int>(Decimal::kMaxScale);
  const int digits = static_cast<int>(quotient_at_max_scale.decimal_digit_count());
  const int rounding_scale = std::min(kMaxScale, kMaxScale + kSignificantDigits - digits);
  WideUint rounded = quotient_at_max_scale;
  if (rounding_scale == kMaxScale) {
    // remainder < divisor < 2^96, so doubling it cannot overflow.
    const uint128 twice_remainder = remainder << 1;
    if (twice_remainder > divisor || (twice_remainder == divisor && rounded.is_odd())) {
      rounded.add_one();
    }
  } else {
    rounded =
        divide_pow10_half_even(rounded, static_cast<uint32_t>(kMaxScale - rounding_scale), remainder != 0);
  }
  if (rounding_scale < 0) rounded.multiply_pow10(static_cast<uint32_t>(-rounding_scale));
  if (!rounded.fits_mantissa()) return overflow();
  return Decimal::from_parts(negative, rounded.low_bits(),
                             static_cast<uint32_t>(std::max(rounding_scale, 0)));
}

// Error texts quote the offending byte; anything that is not printable ASCII is shown as
// \xNN so that a message never carries invalid UTF-8 or control characters.
std::string quoted_byte(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  return fmt::format("\\x{:02x}", byte);
}

std::unexpected<DecimalError> parse_error(std::string message) {
  return std::unexpected(DecimalError{std::move(message)});
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

size_t skip_digits(std::string_view text, size_t position) {
  while (position < text.size() && is_ascii_digit(text[position])) ++position;
  return position;
}

// A finite, non-zero double's shortest round-trip decimal form: digits * 10^power (at
// most 17 digits, no trailing zeros).
struct ShortestDecimal {
  bool negative = false;
  uint64_t digits = 0;
  int power = 0;
};

ShortestDecimal shortest_decimal(double value) {
  const ShortestDigits shortest = shortest_digits(value);
  ShortestDecimal result{shortest.negative, 0, shortest.point - shortest.count};
  for (char digit : shortest.view()) result.digits = result.digits * 10 + static_cast<uint64_t>(digit - '0');
  while (result.digits != 0 && result.digits % 10 == 0) {
    result.digits /= 10;
    ++result.power;
  }
  return result;
}

std::expected<Decimal, DecimalError> unrepresentable_double(double value) {
  return std::unexpected(
      DecimalError{fmt::format("Unable to represent {} as Decimal", format_plain_double(value))});
}

}  // namespace

Decimal Decimal::from_int(int64_t value) {
  Decimal result;
  result.negative_ = value < 0;
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  result.set_mantissa(magnitude);
  return result;
}

std::expected<Decimal, DecimalError> Decimal::from_parts(bool negative, unsigned __int128 mantissa,
                                                         uint32_t scale) {
  if (mantissa >= kMantissaLimit) return std::unexpected(DecimalError{"value out of range"});
  if (scale > kMaxScale) return std::unexpected(DecimalError{"scale above 28"});
  Decimal result;
  result.negative_ = negative && mantissa != 0;
  result.set_mantissa(mantissa);
  result.scale_ = scale;
  return result;
}

std::expected<Decimal, DecimalError> Decimal::parse(std::string_view text) {
  if (text.empty()) return parse_error("empty text");
  size_t position = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++position;

  const size_t integer_begin = position;
  position = skip_digits(text, position);
  const size_t integer_end = position;
  size_t fraction_begin = position;
  size_t fraction_end = position;
  const bool has_point = position < text.size() && text[position] == '.';
  if (has_point) {
    if (integer_end == integer_begin) return parse_error("no digits before '.'");
    fraction_begin = position + 1;
    position = fraction_end = skip_digits(text, fraction_begin);
  }
  if (position < text.size()) {
    return parse_error(
        fmt::format("invalid character '{}' at position {}", quoted_byte(text[position]), position));
  }
  if (integer_end == integer_begin) return parse_error("no digits");
  if (has_point && fraction_end == fraction_begin) return parse_error("no digits after '.'");
  const size_t fraction_digits = fraction_end - fraction_begin;
  if (fraction_digits > kMaxScale) return parse_error("more than 28 fractional digits");

  uint128 mantissa = 0;
  auto append_digits = [&mantissa](std::string_view digits) {
    for (char digit : digits) {
      // mantissa < 2^96 here, so the step below stays far from 2^128.
      mantissa = mantissa * 10 + static_cast<uint128>(digit - '0');
      if (mantissa >= kMantissaLimit) return false;
    }
    return true;
  };
  if (!append_digits(text.substr(integer_begin, integer_end - integer_begin)) ||
      !append_digits(text.substr(fraction_begin, fraction_digits))) {
    return parse_error("value out of range");
  }
  return from_parts(negative, mantissa, static_cast<uint32_t>(fraction_digits));
}

std::expected<Decimal, DecimalError> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return unrepresentable_double(value);
  if (value == 0) return Decimal{};

  const ShortestDecimal shortest = shortest_decimal(value);
  const bool negative = shortest.negative;
  const uint64_t digits = shortest.digits;
  const int power = shortest.power;
  if (power >= 0) {
    // digits >= 1, so a power above 28 means 10^29 or more: out of range (2^96 < 10^29).
    if (power > 28) return unrepresentable_double(value);
    WideUint mantissa(digits);
    mantissa.multiply_pow10(static_cast<uint32_t>(power));
    if (!mantissa.fits_mantissa()) return unrepresentable_double(value);
    return from_parts(negative, mantissa.low_bits(), 0);
  }
  const auto scale = static_cast<uint32_t>(-power);
  if (scale <= kMaxScale) return from_parts(negative, digits, scale);
  const WideUint rounded = divide_pow10_half_even(WideUint(digits), scale - kMaxScale);
  return from_parts(negative, rounded.low_bits(), kMaxScale);
}

double Decimal::to_double() const {
  // A mantissa below 2^53 and a power of ten up to 10^22 are both exact doubles, so one
  // division gives the correctly rounded value, as reading the text would.
  static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa() < (uint128{1} << 53) && scale_ < std::size(kExactPowers)) {
    const double magnitude = static_cast<double>(static_cast<uint64_t>(mantissa())) / kExactPowers[scale_];
    return negative_ ? -magnitude : magnitude;
  }
  const std::string text = to_string();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string Decimal::to_string() const {
  // Digits of the mantissa, padded with zeros so there is one before the point.
  std::array<char, 40> reversed{};
  size_t count = 0;
  for (uint128 rest = mantissa(); rest != 0; rest /= 10) {
    reversed[count++] = static_cast<char>('0' + static_cast<int>(rest % 10));
  }
  while (count <= scale_) reversed[count++] = '0';

  std::string text;
  text.reserve(count + 2);
  if (negative_) text.push_back('-');
  for (size_t i = count; i-- > 0;) {
    text.push_back(reversed[i]);
    if (i == scale_ && i != 0) text.push_back('.');
  }
  return text;
}

Decimal Decimal::negated() const {
  Decimal result = *this;
  result.negative_ = !negative_ && mantissa() != 0;
  return result;
}

Decimal Decimal::abs() const {
  Decimal result = *this;
  result.negative_ = false;
  return result;
}

std::expected<Decimal, DecimalError> Decimal::add(const Decimal& other) const {
  return add_signed(*this, other.negative_, other);
}

std::expected<Decimal, DecimalError> Decimal::sub(const Decimal& other) const {
  return add_signed(*this, !other.negative_, other);
}

std::expected<Decimal, DecimalError> Decimal::mul(const Decimal& other) const {
  const bool negative = negative_ != other.negative_;
  const uint32_t scale = scale_ + other.scale_;
  const uint64_t limb_limit = UINT64_MAX;
  if (mantissa() <= limb_limit && other.mantissa() <= limb_limit && scale <= kMaxScale) {
    // Common case: the product of two 64-bit mantissas is exact in 128 bits.
    const uint128 product = mantissa() * other.mantissa();
    if (product < kMantissaLimit) return from_parts(negative, product, scale);
  }
  return fit_to_decimal(negative, WideUint::product(mantissa(), other.mantissa()), scale);
}

std::expected<Decimal, DecimalError> Decimal::div(const Decimal& other) const {
  if (other.is_zero()) return std::unexpected(DecimalError{"Division by zero"});
  if (is_zero()) return Decimal{};
  const bool negative = negative_ != other.negative_;

  // Quotient in units of 10^-28: mantissa * 10^(28 + other.scale - scale) / other.mantissa.
  // The exponent lies in 0..56, which WideUint is sized for.
  WideUint quotient(mantissa());
  quotient.multiply_pow10(kMaxScale + other.scale_ - scale_);
  const uint128 remainder = quotient.divide_mantissa(other.mantissa());
  if (remainder == 0) {
    // Exact with at most 28 fractional digits: strip trailing zeros to the smallest scale.
    WideUint stripped = quotient;
    uint32_t scale = kMaxScale;
    while (scale > 0) {
      WideUint shorter = stripped;
      if (shorter.divide_small(10) != 0) break;
      stripped = shorter;
      --scale;
    }
    if (stripped.fits_mantissa()) return from_parts(negative, stripped.low_bits(), scale);
  }
  return round_quotient(negative, quotient, remainder, other.mantissa());
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  if (negative_ != other.negative_) {
    // Zero is never negative, so differing signs mean the negative side is smaller.
    return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  std::strong_ordering magnitude_order = std::strong_ordering::equal;
  if (scale_ == other.scale_) {
    magnitude_order = mantissa() <=> other.mantissa();
  } else {
    const uint32_t scale = std::max(scale_, other.scale_);
    magnitude_order = aligned_mantissa(*this, scale).compare(aligned_mantissa(other, scale));
  }
  if (!negative_) return magnitude_order;
  return 0 <=> magnitude_order;
}

}  // namespace kiv::util
