// Shortest round-trip texts of doubles.
#include "util/double_text.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "util/json.h"

namespace kiv::util {

// The shortest digits that read back to a finite, non-zero double:
ShortestDigits shortest_digits(double value) {
  // Forty bytes hold any double in scientific form: at most 17 significant digits, the sign, the
  // point and a three-digit exponent.
  std::array<char, 40> buffer{};
  // Scientific form with no precision gives the shortest digits that read back to the value, e.g.
  // 1234.5 becomes "1.2345e+03".
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  ShortestDigits shortest;
  size_t pos = 0;
  if (text[pos] == '-') {
    shortest.negative = true;
    ++pos;
  }
  // Collects the mantissa digits up to the exponent, dropping the decimal point.
  for (; pos < text.size() && text[pos] != 'e'; ++pos) {
    if (text[pos] != '.') shortest.digits[static_cast<size_t>(shortest.count++)] = text[pos];
  }
  ++pos;  // 'e'
  if (pos < text.size() && text[pos] == '+') ++pos;
  int exponent = 0;
  std::from_chars(text.data() + pos, text.data() + text.size(), exponent);
  // The text has one digit before the point, so the point sits one place past the exponent:
  // "1.2345e+03" gives digits 12345 and point 4, that is 0.12345 * 10^4.
  shortest.point = exponent + 1;
  return shortest;
}

std::optional<std::string> non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::nullopt;
}

void append_json_double(std::string& out, double value) {
  // shortest_digits only covers non-zero values, so both signed zeros are written here.
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  const ShortestDigits shortest = shortest_digits(value);
  const std::string_view digits = shortest.view();
  const int count = shortest.count;
  const int point = shortest.point;
  const int trailing_zeros = point - count;
  if (shortest.negative) out.push_back('-');
  // Whole values up to 16 digits get zeros and ".0": 1500 is digits 15, point 4, giving "1500.0".
  if (trailing_zeros >= 0 && point <= 16) {
    out.append(digits);
    out.append(static_cast<size_t>(trailing_zeros), '0');
    out.append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits.substr(0, static_cast<size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<size_t>(point)));
  } else if (point > -5 && point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    fmt::format_to(std::back_inserter(out), "e{}", point - 1);
  }
}

std::string format_json_double(double value) {
  if (auto text = non_finite_text(value)) return *text;
  std::string out;
  append_json_double(out, value);
  return out;
}

std::string format_plain_double(double value) {
  if (auto text = non_finite_text(value)) return *text;
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const ShortestDigits shortest = shortest_digits(value);
  const std::string_view digits = shortest.view();
  const int count = shortest.count;
  const int point = shortest.point;
  std::string out;
  if (shortest.negative) out.push_back('-');
  // Never uses an exponent: 1e20 is digit 1, point 21, giving 1 and twenty zeros.
  if (point >= count) {
    out.append(digits);
    out.append(static_cast<size_t>(point - count), '0');
  } else if (point > 0) {
    out.append(digits.substr(0, static_cast<size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<size_t>(point)));
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  }
  return out;
}

}  // namespace kiv::util
