// Literal decoding. Most string literals hold neither escapes nor control characters and
// are taken as they stand; the others go through the JSON reader, whose message explains a
// failure.
#include "parser/builder/literals.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/echo.h"
#include "util/json.h"

namespace kiv::parser::builder {
namespace {

// Delimiter of multiline strings; decode_multiline_string checks it at both ends and strips three
// bytes from each.
constexpr std::string_view kTripleQuote = "\"\"\"";

// True when the content holds a backslash or any byte below 0x20. Only then is the text handed to
// the JSON reader. Bytes 0x80 and above do not count, so UTF-8 content with no escapes is returned
// as it stands.
bool needs_json_decoding(std::string_view content) {
  return std::any_of(content.begin(), content.end(),
                     [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// Tab, line feed and carriage return are kept; the other C0 controls are refused.
bool is_refused_control(char c) {
  // The cast keeps bytes 0x80 and above, which are negative where char is signed, from being taken
  // as controls.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// `lower` must already be lower case, since only ASCII letters of `text` are folded. Lengths must
// match, so "TRUE" equals "true" but "true " does not.
bool ascii_equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

Built<std::string> decode_string_literal(std::string_view text) {
  // Both quotes are required: a lone `"` has size 1 and is refused, and `""` gives empty content.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    return grammar_error(fmt::format("Invalid string literal: {}", util::echo(text)));
  }
  const std::string_view content = text.substr(1, text.size() - 2);
  // For example "\"abc\"" gives abc with no JSON parse. A raw line feed is below 0x20, so it takes
  // the JSON path and fails there.
  if (!needs_json_decoding(content)) return std::string(content);
  // The whole text, quotes included, is parsed, so a well-formed literal reads as one JSON string.
  auto decoded = util::parse_json(text);
  if (!decoded) {
    return grammar_error(fmt::format("Invalid string literal escape sequences: {} - {}", util::echo(text),
                                     decoded.error().message));
  }
  if (!decoded->is_string()) {
    return grammar_error(fmt::format("Invalid string literal escape sequences: {} - {}", util::echo(text),
                                     "the literal is not one JSON string"));
  }
  return std::move(decoded->get_ref<std::string&>());
}

Built<std::string> decode_multiline_string(std::string_view text) {
  // The size check stops overlapping delimiters: `"""""` starts and ends with three quotes but has
  // size 5. `""""""` gives empty content.
  if (text.size() < 6 || !text.starts_with(kTripleQuote) || !text.ends_with(kTripleQuote)) {
    return grammar_error(fmt::format("Invalid multiline string: {}", util::echo(text)));
  }
  const std::string_view content = text.substr(3, text.size() - 6);
  // Only the first refused byte is reported. Its offset counts from the first byte after the
  // opening delimiter, so a 0x01 right after `"""` reports U+0001 at offset 0.
  const auto refused = std::find_if(content.begin(), content.end(), is_refused_control);
  if (refused != content.end()) {
    return grammar_error(
        fmt::format("Invalid multiline string escape sequences in '{}': control character U+{:04X} at "
                    "offset {} is not allowed",
                    util::echo(text), static_cast<unsigned>(static_cast<unsigned char>(*refused)),
                    refused - content.begin()));
  }
  // No escape processing: a backslash stays as written.
  return std::string(content);
}

Built<std::string> decode_name(ParseNode name) {
  // Only the first child is read; it must be one of the two literal kinds.
  std::optional<ParseNode> inner = name.first_child();
  if (!inner) return grammar_error("Expected inner token for name but got empty pair");
  switch (inner->rule()) {
    case Rule::string_literal:
      return decode_string_literal(inner->text());
    case Rule::multiline_string:
      return decode_multiline_string(inner->text());
    default:
      return grammar_error(
          fmt::format("Expected string or multiline string for name, got {}", inner->rule_name()));
  }
}

Built<std::string> decode_text(ParseNode node) {
  // A name node is unwrapped through decode_name. A node of any other non-multiline rule falls to
  // the quoted-literal check.
  switch (node.rule()) {
    case Rule::name:
      return decode_name(node);
    case Rule::multiline_string:
      return decode_multiline_string(node.text());
    default:
      return decode_string_literal(node.text());
  }
}

// Any other text, malformed or not, yields false rather than an error.
bool decode_boolean(std::string_view text) {
  return ascii_equal_ignoring_case(text, "true");
}

}  // namespace kiv::parser::builder
