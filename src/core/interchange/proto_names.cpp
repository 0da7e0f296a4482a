// to_pascal and to_snake over UTF-8 text, character by character.
#include "interchange/proto_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <utf8proc.h>

#include "util/unicode.h"

namespace kiv::interchange {
namespace {

// Returned when no ASCII letter, digit or "_" survives the conversion.
constexpr std::string_view kUnnamed = "KivUnnamed";

constexpr std::array<std::string_view, 22> kReservedWords = {
    "syntax",  "package", "message",  "service", "rpc",    "enum",  "import", "option",
    "returns", "stream",  "reserved", "bool",    "string", "bytes", "double", "float",
    "int32",   "int64",   "uint32",   "uint64",  "true",   "false"};

// Negative code points are rejected before the Unicode lookups.
bool is_alphanumeric(int32_t code_point) {
  return code_point >= 0 && (util::is_letter(code_point) || util::is_number(code_point));
}

bool is_upper_case(int32_t code_point) {
  return code_point >= 0 && utf8proc_category(code_point) == UTF8PROC_CATEGORY_LU;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The parts between non-alphanumeric characters, each with its first character
// upper-cased, joined.
std::string join_capitalised_parts(std::string_view text) {
  std::string joined;
  bool at_part_start = true;
  size_t offset = 0;
  // Walks one UTF-8 character at a time. A non-alphanumeric character is dropped and only marks
  // the next one as a part start, so "order item-line" gives "OrderItemLine".
  while (offset < text.size()) {
    const size_t start = offset;
    const int32_t code_point = util::decode_utf8(text, offset);
    if (!is_alphanumeric(code_point)) {
      at_part_start = true;
      continue;
    }
    const std::string_view character = text.substr(start, offset - start);
    joined += at_part_start ? util::to_upper(character) : std::string(character);
    at_part_start = false;
  }
  return joined;
}

}  // namespace

// For example, "3d model" joins to "3dModel", which starts with a digit and becomes "Kiv3dModel".
// "string" joins to "String", whose lower case is reserved, so it becomes "KivString".
std::string to_pascal(std::string_view text) {
  const std::string joined = join_capitalised_parts(text);
  if (joined.empty()) return std::string(kUnnamed);
  std::string name;
  for (char c : joined) {
    if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_') name.push_back(c);
  }
  if (name.empty()) return std::string(kUnnamed);
  if (!is_ascii_letter(name.front()) && name.front() != '_') name.insert(0, "Kiv");
  const std::string lowered = util::ascii_lower(name);
  // The reserved-word check ignores case, since it compares the ASCII-lowered name.
  if (std::ranges::find(kReservedWords, lowered) != kReservedWords.end()) name.insert(0, "Kiv");
  return name;
}

// For example, "OrderID" gives "order_id": a "_" goes before "I" because "r" is not upper-case,
// but not before "D", which follows "I". "HTTPServer" gives "httpserver".
std::string to_snake(std::string_view text) {
  std::string out;
  bool previous_upper = false;
  size_t offset = 0;
  while (offset < text.size()) {
    const size_t start = offset;
    const int32_t code_point = util::decode_utf8(text, offset);
    const std::string_view character = text.substr(start, offset - start);
    const bool upper = is_upper_case(code_point);
    if (upper) {
      // The check "start > 0" keeps a leading upper-case letter from producing a leading "_".
      if (start > 0 && !previous_upper) out.push_back('_');
      out += util::to_lower(character);
    } else if (is_alphanumeric(code_point)) {
      out += character;
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
    previous_upper = upper;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace kiv::interchange
