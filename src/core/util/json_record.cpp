// Typed readers over the positioned JSON tree and the record error texts.
#include "util/json_record.h"

#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/debug_string.h"
#include "util/echo.h"

namespace kiv::util {
namespace {

using Kind = JsonTree::Kind;

// Joins the names with ", ", each in backticks: {"a", "b", "c"} gives "`a`, `b`, `c`".
std::string backquoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// The spellings a variant could have had, as the message lists them.
std::string expected_variants(std::span<const std::string_view> spellings) {
  // The count picks the wording: one spelling gives "expected `a`", two give "expected `a` or
  // `b`", three or more give "expected one of `a`, `b`, `c`".
  switch (spellings.size()) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("expected `{}`", spellings[0]);
    case 2:
      return fmt::format("expected `{}` or `{}`", spellings[0], spellings[1]);
    default:
      return "expected one of " + backquoted_list(spellings);
  }
}

// Floating-point numbers in messages always show a decimal point.
std::string float_text(double value) {
  // format_plain_double writes whole numbers without ".0", so it is added back: 3.0 gives "3" and
  // then "3.0", while 0.5 stays "0.5". Text with no digit, or containing "inf" or "NaN", is left
  // unchanged.
  std::string text = format_plain_double(value);
  if (text.find('.') == std::string::npos && text.find_first_of("0123456789") != std::string::npos &&
      text.find("inf") == std::string::npos && text.find("NaN") == std::string::npos) {
    text += ".0";
  }
  return text;
}

}  // namespace

// The message is the problem text followed by the tree's position suffix for the byte offset.
RecordError JsonRecordReader::error_at(std::string_view problem, size_t offset) const {
  return RecordError{std::string(problem) + tree_.position_suffix(offset)};
}

// Booleans and integers quote their source text as written. Doubles are reformatted from the
// parsed value, so "1e2" is shown as "floating point `100.0`". Strings are echoed and then
// debug-quoted.
std::string JsonRecordReader::describe(NodeIndex node) const {
  const JsonTree::Node& shape = tree_.node(node);
  switch (shape.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return fmt::format("boolean `{}`", tree_.text_of(node));
    case Kind::Number: {
      Json value = tree_.value(node);
      if (value.is_number_float()) return fmt::format("floating point `{}`", float_text(value.get<double>()));
      return fmt::format("integer `{}`", echo(tree_.text_of(node)));
    }
    case Kind::String:
      return "string " + debug_quoted(echoed(tree_.string_at(node)));
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  // Reached only for a kind outside the enumerators handled above.
  return "value";
}

// The error offset depends on the kind: a container is refused at its first byte, a scalar at the
// byte after it.
RecordError JsonRecordReader::invalid_type(NodeIndex node, std::string_view expected) const {
  const JsonTree::Node& shape = tree_.node(node);
  // A container is refused before it is entered; a scalar after it was read.
  bool container = shape.kind == Kind::Array || shape.kind == Kind::Object;
  return error_at(fmt::format("invalid type: {}, expected {}", describe(node), expected),
                  container ? shape.begin : shape.end);
}

std::optional<RecordError> JsonRecordReader::expect_kind(NodeIndex node, Kind kind,
                                                         std::string_view expected) const {
  // A match gives nullopt, so callers go on only when no error comes back.
  if (tree_.node(node).kind == kind) return std::nullopt;
  return invalid_type(node, expected);
}

RecordResult<std::string> JsonRecordReader::read_string(NodeIndex node) const {
  if (auto error = expect_kind(node, Kind::String, "a string")) return std::unexpected(*error);
  return std::string(tree_.string_at(node));
}

RecordResult<bool> JsonRecordReader::read_bool(NodeIndex node) const {
  if (auto error = expect_kind(node, Kind::Boolean, "a boolean")) return std::unexpected(*error);
  // The boolean is decided from the source text, which the reader limits to "true" or "false".
  return tree_.text_of(node) == "true";
}

template <class T>
RecordResult<T> JsonRecordReader::read_integer(NodeIndex node, std::string_view type_name) const {
  if (auto error = expect_kind(node, Kind::Number, type_name)) return std::unexpected(*error);
  Json value = tree_.value(node);
  // A double is a type error even when it is whole, so 1.0 is refused for every integer type.
  if (value.is_number_float()) return std::unexpected(invalid_type(node, type_name));
  bool fits = false;
  T result{};
  if (value.is_number_unsigned()) {
    uint64_t number = value.get<uint64_t>();
    // The unsigned branch checks only the upper bound: 4294967296 read as u32 fails with "invalid
    // value: integer `4294967296`, expected u32".
    fits = number <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    result = static_cast<T>(number);
  } else {
    int64_t number = value.get<int64_t>();
    // The signed branch checks signedness and the lower bound: -1 fails for u32, and -3000000000
    // fails for i32 because it is below INT32_MIN.
    fits = std::numeric_limits<T>::is_signed && number >= static_cast<int64_t>(std::numeric_limits<T>::min());
    result = static_cast<T>(number);
  }
  if (!fits) {
    return std::unexpected(error_at(
        fmt::format("invalid value: integer `{}`, expected {}", echo(tree_.text_of(node)), type_name),
        tree_.node(node).end));
  }
  return result;
}

RecordResult<uint64_t> JsonRecordReader::read_u64(NodeIndex node) const {
  return read_integer<uint64_t>(node, "u64");
}
RecordResult<uint32_t> JsonRecordReader::read_u32(NodeIndex node) const {
  return read_integer<uint32_t>(node, "u32");
}
RecordResult<int64_t> JsonRecordReader::read_i64(NodeIndex node) const {
  return read_integer<int64_t>(node, "i64");
}
RecordResult<int32_t> JsonRecordReader::read_i32(NodeIndex node) const {
  return read_integer<int32_t>(node, "i32");
}

RecordResult<double> JsonRecordReader::read_f64(NodeIndex node) const {
  if (auto error = expect_kind(node, Kind::Number, "f64")) return std::unexpected(*error);
  // Integers are accepted as well, converted to double by get<double>.
  return tree_.value(node).get<double>();
}

RecordResult<Json> JsonRecordReader::read_json(NodeIndex node) const {
  // Any kind of node is accepted, so this never fails.
  return tree_.value(node);
}

RecordResult<size_t> JsonRecordReader::read_enum(NodeIndex node,
                                                 std::span<const std::string_view> spellings) const {
  if (auto error = expect_kind(node, Kind::String, "variant identifier")) return std::unexpected(*error);
  std::string_view text = tree_.string_at(node);
  // The first matching spelling wins, so duplicate spellings resolve to the lowest index. A miss
  // reads, for example, "unknown variant `x`, expected `a` or `b`".
  for (size_t index = 0; index < spellings.size(); ++index) {
    if (spellings[index] == text) return index;
  }
  return std::unexpected(
      error_at(fmt::format("unknown variant `{}`, {}", echo(text), expected_variants(spellings)),
               tree_.node(node).end));
}

namespace record_detail {

RecordError duplicate_field(const JsonRecordReader& reader, const JsonTree::Member& member) {
  // The error points at the end of the repeated key.
  return reader.error_at(fmt::format("duplicate field `{}`", echo(member.key)), member.key_end);
}

RecordError missing_field(const JsonRecordReader& reader, JsonRecordReader::NodeIndex object,
                          std::string_view key) {
  return reader.error_at(fmt::format("missing field `{}`", echo(key)), reader.tree().node(object).end);
}

RecordError too_few_elements(const JsonRecordReader& reader, JsonRecordReader::NodeIndex array, size_t given,
                             std::string_view struct_name, size_t field_count) {
  // end - 1 is the offset of the array's closing bracket.
  return reader.error_at(
      fmt::format("invalid length {}, expected struct {} with {} elements", given, struct_name, field_count),
      reader.tree().node(array).end - 1);
}

RecordError too_many_elements(const JsonRecordReader& reader, JsonRecordReader::NodeIndex array,
                              size_t first_extra) {
  const JsonTree& tree = reader.tree();
  // The error falls one byte past the start of the first element beyond field_count.
  size_t extra_begin = tree.node(tree.element(array, static_cast<uint32_t>(first_extra))).begin;
  return reader.error_at("trailing characters", extra_begin + 1);
}

}  // namespace record_detail
}  // namespace kiv::util
