// Number conversions. Integers are read with std::from_chars after the sign is handled
// here, so "+" and "-" follow one rule for every integer place.
#include "parser/builder/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "util/echo.h"

namespace kiv::parser::builder {
namespace {

// Parses the whole text as an integer of type T with an optional leading sign.
template <class T>
bool parse_whole_integer(std::string_view text, T& out) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // A '-' is left for from_chars, which accepts it only for signed types.
  if (digits.empty() || digits.front() == '+') return false;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, out);
  return error == std::errc() && stop == end;
}

// Whether a number token fits a decimal for sure: at most 28 digits in all.
bool has_few_digits(std::string_view text) {
  size_t digits = 0;
  for (char c : text) digits += (c >= '0' && c <= '9');
  return digits <= 28;
}

}  // namespace

Built<util::Decimal> parse_decimal(std::string_view text) {
  auto decimal = util::Decimal::parse(text);
  if (!decimal) return invalid_quantity(fmt::format("Invalid decimal: {}", util::echo(text)));
  return *decimal;
}

Built<int32_t> parse_priority(std::string_view text) {
  int32_t value = 0;
  if (!parse_whole_integer(text, value))
    return invalid_quantity(fmt::format("Invalid number: {}", util::echo(text)));
  return value;
}

Built<uint64_t> parse_duration_amount(std::string_view text) {
  uint64_t value = 0;
  if (!parse_whole_integer(text, value))
    return grammar_error(fmt::format("Invalid integer: {}", util::echo(text)));
  return value;
}

Built<uint64_t> parse_window_amount(std::string_view text) {
  int32_t value = 0;
  if (!parse_whole_integer(text, value))
    return invalid_quantity(fmt::format("Invalid number: {}", util::echo(text)));
  if (value < 0) return grammar_error("Window duration must be non-negative");
  return static_cast<uint64_t>(value);
}

Built<double> parse_number_value(std::string_view text) {
  double value = 0;
  if (has_few_digits(text)) {
    // The decimal holds the text exactly, so its nearest double is the text's nearest double.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
      return invalid_quantity(fmt::format("Invalid decimal: {}", util::echo(text)));
  } else {
    KIV_ASSIGN_OR_RETURN(util::Decimal decimal, parse_decimal(text));
    value = decimal.to_double();
  }
  if (!std::isfinite(value)) {
    return invalid_quantity(fmt::format("Decimal value {} converts to non-finite f64", util::echo(text)));
  }
  return value == 0 ? 0.0 : value;  // a decimal zero has no sign
}

}  // namespace kiv::parser::builder
