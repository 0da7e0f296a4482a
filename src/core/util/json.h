// JSON values and their text forms.
//
// The value type is nlohmann::json: objects are std::map, so they iterate in ascending
// byte order of their keys, as every generic object the core builds must. Numbers are a
// signed or unsigned 64-bit integer or a finite double.
//
// - `parse_json` is our own reader: RFC 8259 text, integers as int64 (negative) or
//   uint64 (otherwise) when they fit and as doubles when they do not, doubles correctly
//   rounded, nesting limited to 128 containers, and errors in the form
//   "{problem} at line {line} column {column}" (for example
//   "expected value at line 1 column 1", "EOF while parsing an object at line 3 column 0",
//   "trailing characters at line 1 column 5", "recursion limit exceeded at line 1 column 129").
//   A key given twice keeps the later value.
// - `write_json_compact` writes no whitespace; `write_json_pretty` indents with two spaces
//   ("key": value, one member or element per line, empty containers as [] and {}).
//   Strings escape only '"', '\\' and characters below U+0020 (\b \f \n \r \t, others as
//   \u00XX in lower-case hex); everything else is written as its UTF-8 bytes.
//   Doubles use `format_json_double`.
// - `json_equal` is structural equality in which the integer 1 and the double 1.0 differ,
//   while a signed and an unsigned integer of equal value are equal.
// Writing, equality and the JSON helpers here never recurse on the depth of a value, so
// values of any depth built inside the core are safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv::util {

using Json = nlohmann::json;

inline constexpr size_t kJsonMaxDepth = 128;

struct JsonError {
  std::string message;  // "{problem} at line {line} column {column}"
  size_t line = 0;
  size_t column = 0;
};

std::expected<Json, JsonError> parse_json(std::string_view text);

std::string write_json_compact(const Json& value);
std::string write_json_pretty(const Json& value);
// The compact text as a message quotes it: at most its first 200 bytes (util/echo.h).
std::string echoed_json(const Json& value);
void append_json_string(std::string& out, std::string_view text);  // quoted and escaped

// Shortest text that reads back to `value` (which must be finite), in the JSON style:
// a decimal point or exponent is always present ("1.0", "0.1", "1e20", "1.5e-7",
// "123456789012345.0"); plain notation when the decimal point falls within 16 digits of
// the first digit and the value is at least 1e-5, scientific notation otherwise.
std::string format_json_double(double value);

// Shortest text that reads back to `value` (which must be finite), never with an
// exponent and with no ".0" for whole numbers ("1", "0.1", "100000000000000000000",
// "0.000001"): the display form of numbers in rendered expressions.
std::string format_plain_double(double value);

bool json_equal(const Json& a, const Json& b);

}  // namespace kiv::util
