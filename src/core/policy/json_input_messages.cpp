// Error texts of the expression and policy JSON readers.
#include "policy/json_input_messages.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/debug_string.h"
#include "util/echo.h"

namespace kiv::policy::json_input {
namespace {

// Floating-point numbers in messages always show a decimal point or an exponent.
std::string float_text(double value) {
  std::string text = util::format_plain_double(value);
  // A text that already holds a point, an exponent letter, or one of the letters i, n, N stays as
  // it is. A text of bare digits such as "3" becomes "3.0".
  if (text.find_first_of(".eEinN") == std::string::npos) text += ".0";
  return text;
}

// Each name is put in backquotes and joined with ", "; for example, {"And", "Or"} gives "`And`,
// `Or`".
std::string backquoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (size_t index = 0; index < names.size(); ++index) {
    if (index > 0) out += ", ";
    out += fmt::format("`{}`", names[index]);
  }
  return out;
}

// The wording depends on the count. Three names give "expected one of `A`, `B`, `C`", while two
// give "expected `A` or `B`".
std::string expected_variants(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("expected `{}`", names[0]);
    case 2:
      return fmt::format("expected `{}` or `{}`", names[0], names[1]);
    default:
      return "expected one of " + backquoted_list(names);
  }
}

}  // namespace

// Strings are passed through util::echoed and util::debug_quoted before being quoted. Binary
// values are named "sequence" like arrays. A discarded value falls out of the switch and is named
// "value".
std::string describe(const util::Json& value) {
  switch (value.type()) {
    case util::Json::value_t::null:
      return "null";
    case util::Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case util::Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    // Unsigned numbers are read as uint64_t, so values above the int64_t maximum print exactly.
    case util::Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case util::Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case util::Json::value_t::string:
      return "string " + util::debug_quoted(util::echoed(value.get_ref<const std::string&>()));
    case util::Json::value_t::array:
    case util::Json::value_t::binary:
      return "sequence";
    case util::Json::value_t::object:
      return "map";
    case util::Json::value_t::discarded:
      break;
  }
  return "value";
}

std::string invalid_type(const util::Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const util::Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string invalid_value_because(const util::Json& found, std::string_view expected,
                                  std::string_view reason) {
  // The reason goes in parentheses after the expectation, for example "invalid value: string
  // \"x\", expected a decimal number (reason)".
  return fmt::format("invalid value: {}, expected {} ({})", describe(found), expected, reason);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  // Only the unknown name is echoed; the expected names are written as given.
  return fmt::format("unknown variant `{}`, {}", util::echo(name), expected_variants(expected));
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", util::echo(key));
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", util::echo(key));
}

std::string invalid_length(size_t given, std::string_view expected_struct, size_t field_count) {
  // For example, (2, "struct Policy", 3) gives "invalid length 2, expected struct Policy with 3
  // elements".
  return fmt::format("invalid length {}, expected {} with {} elements", given, expected_struct, field_count);
}

std::string not_single_key_map() {
  return "invalid value: map, expected map with a single key";
}

std::string bare_variant_name(std::string_view expected_shape) {
  return fmt::format("invalid type: unit variant, expected {}", expected_shape);
}

std::string uuid_parse_failed(std::string_view reason) {
  return fmt::format("UUID parsing failed: {}", util::echo(reason));
}

std::string recursion_limit_exceeded() {
  return "recursion limit exceeded";
}

}  // namespace kiv::policy::json_input
