// Shortest round-trip texts of doubles: the digits and decimal point position that
// std::to_chars finds, laid out in the JSON style or the plain display style.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::util {

// The shortest digits that read back to a finite, non-zero double:
// |value| = 0.digits * 10^point.
struct ShortestDigits {
  bool negative = false;
  std::array<char, 24> digits{};
  int count = 0;
  int point = 0;

  std::string_view view() const { return {digits.data(), static_cast<size_t>(count)}; }
};

ShortestDigits shortest_digits(double value);

// "NaN", "inf" or "-inf" for a value that is not finite.
std::optional<std::string> non_finite_text(double value);

// Appends the JSON text of a finite double (see format_json_double in json.h).
void append_json_double(std::string& out, double value);

}  // namespace kiv::util
