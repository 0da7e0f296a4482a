// Exact decimal numbers: a sign, a 96-bit unsigned mantissa and a scale of 0..28
// (value = mantissa / 10^scale). Used for quantities, unit factors, thresholds and
// targets. The text form keeps the scale ("10.50" stays "10.50"). Every operation that
// can leave the representable range returns an error value instead of misbehaving.
//
// Arithmetic:
// - add, sub, mul are exact when the exact result fits (mul's scale is the sum of the
//   scales); a result that needs more than 28 fractional digits or more than 96 bits of
//   mantissa is rounded half-to-even to the largest scale that fits; if even scale 0
//   does not fit, the operation fails with an overflow error.
// - div gives the exact quotient at the smallest scale that represents it (1.500 / 1 is
//   1.5); a quotient with no finite exact form, or one that does not fit, is rounded
//   half-to-even to 28 significant digits (and at most 28 fractional digits).
// Zero is never negative.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::util {

struct DecimalError {
  std::string message;
};

class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;

  // Zero with scale 0.
  constexpr Decimal() = default;

  // Integer value with scale 0.
  static Decimal from_int(int64_t value);

  // `mantissa` must be below 2^96 and `scale` at most 28; otherwise an error.
  static std::expected<Decimal, DecimalError> from_parts(bool negative, unsigned __int128 mantissa,
                                                         uint32_t scale);

  // Text: an optional '+' or '-', one or more ASCII digits, optionally '.' followed by
  // one or more digits. Nothing else (no spaces, no exponent). More than 28 fractional
  // digits, or a mantissa beyond 96 bits, is an error.
  static std::expected<Decimal, DecimalError> parse(std::string_view text);

  // Through the shortest text that reads back to `value` (10.0 -> 10, 0.1 -> 0.1).
  // Fails with "Unable to represent {value} as Decimal" when not finite or when the
  // magnitude does not fit; digits beyond scale 28 are rounded half-to-even.
  static std::expected<Decimal, DecimalError> from_double(double value);

  // The nearest double (correctly rounded).
  double to_double() const;

  // Canonical text, keeping the scale: "-12.50", "0.001", "3".
  std::string to_string() const;

  bool is_negative() const { return negative_; }
  bool is_zero() const { return low_ == 0 && high_ == 0; }
  unsigned __int128 mantissa() const { return (static_cast<unsigned __int128>(high_) << 64) | low_; }
  uint32_t scale() const { return scale_; }

  Decimal negated() const;
  Decimal abs() const;

  std::expected<Decimal, DecimalError> add(const Decimal& other) const;
  std::expected<Decimal, DecimalError> sub(const Decimal& other) const;
  std::expected<Decimal, DecimalError> mul(const Decimal& other) const;
  // Division by zero is an error ("Division by zero").
  std::expected<Decimal, DecimalError> div(const Decimal& other) const;

  // Numeric comparison: 1.0 equals 1.00.
  std::strong_ordering operator<=>(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

  // Same value and same scale (for records whose equality includes the text).
  bool identical(const Decimal& other) const {
    return negative_ == other.negative_ && low_ == other.low_ && high_ == other.high_ && scale_ == other.scale_;
  }

 private:
  void set_mantissa(unsigned __int128 mantissa) {
    low_ = static_cast<uint64_t>(mantissa);
    high_ = static_cast<uint32_t>(mantissa >> 64);
  }

  // The 96-bit mantissa in two words (a 128-bit member would align the whole value to 16
  // bytes and triple its size), then the scale and the sign: 16 bytes in all.
  uint64_t low_ = 0;
  uint32_t high_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace kiv::util
