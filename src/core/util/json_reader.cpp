// The JSON reader: RFC 8259 text into nlohmann::json values with exact, positioned
// error messages. Containers under construction live on an explicit stack and nesting is
// limited to kJsonMaxDepth.
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv::util {
namespace {

// ---------------------------------------------------------------------------------------
// UTF-8

bool is_continuation_byte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence starting at `pos`, or 0 when the bytes there
// are not one (overlong forms, encoded surrogates, code points above U+10FFFF, stray or
// missing continuation bytes, a sequence cut off by the end of the text).
size_t utf8_sequence_length(std::string_view text, size_t pos) {
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(pos);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // overlong below U+0800
    if (lead == 0xED) second_max = 0x9F;  // U+D800..U+DFFF are not characters
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // overlong below U+10000
    if (lead == 0xF4) second_max = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  const unsigned char second = byte_at(pos + 1);
  if (second < second_min || second > second_max) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation_byte(byte_at(pos + i))) return 0;
  }
  return length;
}

void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// ---------------------------------------------------------------------------------------
// Reading

namespace problem {
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedListSeparator = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectSeparator = "expected `,` or `}`";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace problem

bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number that std::from_chars reported out of range is too large (rather than
// too small) for a double: the decimal point sits after the first significant digit.
bool decimal_number_overflows(std::string_view number) {
  size_t pos = number[0] == '-' ? 1 : 0;
  int64_t integer_digits = 0;
  int64_t leading_zeros = 0;
  bool seen_significant = false;
  auto count_digit = [&](char c) {
    if (!seen_significant && c == '0') {
      ++leading_zeros;
    } else {
      seen_significant = true;
    }
  };
  for (; pos < number.size() && is_digit(number[pos]); ++pos) {
    ++integer_digits;
    count_digit(number[pos]);
  }
  if (pos < number.size() && number[pos] == '.') {
    for (++pos; pos < number.size() && is_digit(number[pos]); ++pos) count_digit(number[pos]);
  }
  int64_t exponent = 0;
  if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
    ++pos;
    const bool negative_exponent = number[pos] == '-';
    if (number[pos] == '+' || number[pos] == '-') ++pos;
    constexpr int64_t kSaturated = int64_t{1} << 40;  // far beyond any double's range
    for (; pos < number.size(); ++pos) {
      exponent = std::min(exponent * 10 + (number[pos] - '0'), kSaturated);
    }
    if (negative_exponent) exponent = -exponent;
  }
  // Value = 0.d1d2... * 10^point; text length bounds the digit counts well below 2^62.
  const int64_t point = integer_digits - leading_zeros + exponent;
  return point > 0;
}

// Reads one JSON text. Containers under construction live on an explicit stack, so the
// reader's own depth never depends on the input.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::expected<Json, JsonError> read() {
    Json value;
    for (;;) {
      const ValueStart start = read_value_start(value);
      if (start == ValueStart::kFailed) return std::unexpected(std::move(*error_));
      if (start == ValueStart::kOpenedContainer) continue;
      // `value` is complete: attach it to the enclosing containers, closing each one that
      // ends right after it, until one expects another element.
      for (;;) {
        if (stack_.empty()) return finish(std::move(value));
        const AfterElement after = attach_to_innermost(value);
        if (after == AfterElement::kFailed) return std::unexpected(std::move(*error_));
        if (after == AfterElement::kNextElement) break;
      }
    }
  }

 private:
  enum class ValueStart { kComplete, kOpenedContainer, kFailed };
  enum class AfterElement { kNextElement, kClosedContainer, kFailed };

  // What a failing step returns: the error itself is kept in `error_`.
  struct Failure {
    operator bool() const { return false; }
    operator ValueStart() const { return ValueStart::kFailed; }
    operator AfterElement() const { return AfterElement::kFailed; }
  };

  struct OpenContainer {
    Json container;
    std::string pending_key;  // objects: the key of the member being read
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end() && is_json_whitespace(peek())) {
      if (peek() == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
      }
      ++pos_;
    }
  }

  // Characters (code points) between `begin` and `end`; everything consumed so far is
  // well-formed UTF-8, so counting the bytes that start a sequence suffices.
  size_t characters_between(size_t begin, size_t end) const {
    size_t count = 0;
    for (size_t i = begin; i < end; ++i) {
      if (!is_continuation_byte(static_cast<unsigned char>(text_[i]))) ++count;
    }
    return count;
  }

  Failure fail(std::string_view what, size_t line, size_t column) {
    error_ = JsonError{fmt::format("{} at line {} column {}", what, line, column), line, column};
    return {};
  }

  // An error at the character starting at byte `at`; the position counts that character.
  Failure fail_at(std::string_view what, size_t at) {
    const unsigned char byte = static_cast<unsigned char>(text_[at]);
    if (byte >= 0x80 && utf8_sequence_length(text_, at) == 0) what = problem::kInvalidCodePoint;
    if (byte == '\n') return fail(what, line_ + 1, 0);
    return fail(what, line_, characters_between(line_start_, at) + 1);
  }

  // An error because the text ended; the position counts everything consumed.
  Failure fail_at_end(std::string_view what) {
    return fail(what, line_, characters_between(line_start_, text_.size()));
  }

  std::expected<Json, JsonError> finish(Json value) {
    skip_whitespace();
    if (!at_end()) {
      fail_at(problem::kTrailingCharacters, pos_);
      return std::unexpected(std::move(*error_));
    }
    return value;
  }

  ValueStart read_value_start(Json& value) {
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofValue);
    bool ok = true;
    switch (peek()) {
      case '[':
        return open_array(value);
      case '{':
        return open_object(value);
      case '"': {
        std::string text;
        ok = read_string(text);
        value = std::move(text);
        break;
      }
      case 't':
        ok = read_literal("true");
        value = true;
        break;
      case 'f':
        ok = read_literal("false");
        value = false;
        break;
      case 'n':
        ok = read_literal("null");
        value = nullptr;
        break;
      default:
        if (peek() == '-' || is_digit(peek())) {
          ok = read_number(value);
        } else {
          ok = fail_at(problem::kExpectedValue, pos_);
        }
        break;
    }
    return ok ? ValueStart::kComplete : ValueStart::kFailed;
  }

  bool push_container(Json container) {
    if (stack_.size() >= kJsonMaxDepth) return fail_at(problem::kRecursionLimit, pos_);
    stack_.push_back(OpenContainer{std::move(container), {}});
    ++pos_;
    skip_whitespace();
    return true;
  }

  // A container closed right after it opened becomes `value`.
  ValueStart close_empty_container(Json& value) {
    ++pos_;
    value = std::move(stack_.back().container);
    stack_.pop_back();
    return ValueStart::kComplete;
  }

  ValueStart open_array(Json& value) {
    if (!push_container(Json::array())) return ValueStart::kFailed;
    if (at_end()) return fail_at_end(problem::kEofList);
    if (peek() == ']') return close_empty_container(value);
    return ValueStart::kOpenedContainer;
  }

  ValueStart open_object(Json& value) {
    if (!push_container(Json::object())) return ValueStart::kFailed;
    if (at_end()) return fail_at_end(problem::kEofObject);
    if (peek() == '}') return close_empty_container(value);
    if (!read_key_and_colon(stack_.back().pending_key)) return ValueStart::kFailed;
    return ValueStart::kOpenedContainer;
  }

  // Expects whitespace to be skipped already and the text not to be at its end.
  bool read_key_and_colon(std::string& key) {
    if (peek() != '"') return fail_at(problem::kKeyMustBeString, pos_);
    key.clear();
    if (!read_string(key)) return false;
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofObject);
    if (peek() != ':') return fail_at(problem::kExpectedColon, pos_);
    ++pos_;
    return true;
  }

  AfterElement close_innermost(Json& value) {
    ++pos_;
    value = std::move(stack_.back().container);
    stack_.pop_back();
    return AfterElement::kClosedContainer;
  }

  // Adds `value` to the innermost open container and reads what follows it: either the
  // separator before the next element (then the next element is due) or the closing
  // bracket (then the closed container becomes `value`).
  AfterElement attach_to_innermost(Json& value) {
    OpenContainer& innermost = stack_.back();
    if (innermost.container.is_array()) {
      innermost.container.get_ref<Json::array_t&>().push_back(std::move(value));
      skip_whitespace();
      if (at_end()) return fail_at_end(problem::kEofList);
      if (peek() == ']') return close_innermost(value);
      if (peek() != ',') return fail_at(problem::kExpectedListSeparator, pos_);
      ++pos_;
      skip_whitespace();
      if (at_end()) return fail_at_end(problem::kEofValue);
      if (peek() == ']') return fail_at(problem::kTrailingComma, pos_);
      return AfterElement::kNextElement;
    }
    innermost.container.get_ref<Json::object_t&>().insert_or_assign(std::move(innermost.pending_key),
                                                                    std::move(value));
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofObject);
    if (peek() == '}') return close_innermost(value);
    if (peek() != ',') return fail_at(problem::kExpectedObjectSeparator, pos_);
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofObject);
    if (peek() == '}') return fail_at(problem::kTrailingComma, pos_);
    if (!read_key_and_colon(innermost.pending_key)) return AfterElement::kFailed;
    return AfterElement::kNextElement;
  }

  bool read_literal(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return fail_at_end(problem::kEofValue);
      if (text_[pos_ + i] != word[i]) return fail_at(problem::kExpectedIdent, pos_ + i);
    }
    pos_ += word.size();
    return true;
  }

  // Consumes one or more digits; the first must be present.
  bool read_digits() {
    if (at_end()) return fail_at_end(problem::kEofValue);
    if (!is_digit(peek())) return fail_at(problem::kInvalidNumber, pos_);
    while (!at_end() && is_digit(peek())) ++pos_;
    return true;
  }

  bool read_number(Json& value) {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end()) return fail_at_end(problem::kEofValue);
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fail_at(problem::kInvalidNumber, pos_);
    } else if (!read_digits()) {
      return false;
    }
    bool is_integer = true;
    if (!at_end() && peek() == '.') {
      is_integer = false;
      ++pos_;
      if (!read_digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_integer = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!read_digits()) return false;
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    if (is_integer && read_integer(number, value)) return true;
    return read_double(number, value);
  }

  // Integers that fit: int64 when negative, uint64 otherwise.
  static bool read_integer(std::string_view number, Json& value) {
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (number[0] == '-') {
      int64_t integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      if (error != std::errc{} || end != last) return false;
      value = integer;
    } else {
      uint64_t integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      if (error != std::errc{} || end != last) return false;
      value = integer;
    }
    return true;
  }

  bool read_double(std::string_view number, Json& value) {
    double result = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error == std::errc::result_out_of_range) {
      if (decimal_number_overflows(number)) return fail_at(problem::kNumberOutOfRange, pos_ - 1);
      result = number[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc{} || end != number.data() + number.size()) {
      return fail_at(problem::kInvalidNumber, pos_ - 1);  // unreachable: the grammar was checked
    }
    value = result;
    return true;
  }

  bool read_hex_unit(uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_at_end(problem::kEofString);
      const int digit = hex_digit_value(peek());
      if (digit < 0) return fail_at(problem::kInvalidEscape, pos_);
      unit = unit * 16 + static_cast<uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  // Reads the XXXX of \uXXXX (and the second escape of a surrogate pair).
  bool read_unicode_escape(std::string& out) {
    uint32_t unit = 0;
    if (!read_hex_unit(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at(problem::kLoneSurrogate, pos_ - 1);
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, unit);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail_at_end(problem::kEofString);
      if (peek() != expected) return fail_at(problem::kUnexpectedEndOfHexEscape, pos_);
      ++pos_;
    }
    uint32_t trailing = 0;
    if (!read_hex_unit(trailing)) return false;
    if (trailing < 0xDC00 || trailing > 0xDFFF) return fail_at(problem::kLoneSurrogate, pos_ - 1);
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
    return true;
  }

  bool read_escape(std::string& out) {
    ++pos_;  // the backslash
    if (at_end()) return fail_at_end(problem::kEofString);
    const char escaped = peek();
    char replacement = 0;
    switch (escaped) {
      case '"':
        replacement = '"';
        break;
      case '\\':
        replacement = '\\';
        break;
      case '/':
        replacement = '/';
        break;
      case 'b':
        replacement = '\b';
        break;
      case 'f':
        replacement = '\f';
        break;
      case 'n':
        replacement = '\n';
        break;
      case 'r':
        replacement = '\r';
        break;
      case 't':
        replacement = '\t';
        break;
      case 'u':
        ++pos_;
        return read_unicode_escape(out);
      default:
        return fail_at(problem::kInvalidEscape, pos_);
    }
    out.push_back(replacement);
    ++pos_;
    return true;
  }

  // Reads a string starting at its opening quote into `out`.
  bool read_string(std::string& out) {
    ++pos_;
    for (;;) {
      const size_t run_start = pos_;
      while (!at_end()) {
        const unsigned char byte = static_cast<unsigned char>(peek());
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++pos_;
      }
      out.append(text_.substr(run_start, pos_ - run_start));
      if (at_end()) return fail_at_end(problem::kEofString);
      const unsigned char byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        ++pos_;
        return true;
      }
      if (byte == '\\') {
        if (!read_escape(out)) return false;
      } else if (byte < 0x20) {
        return fail_at(problem::kControlCharacter, pos_);
      } else {
        const size_t length = utf8_sequence_length(text_, pos_);
        if (length == 0) return fail_at(problem::kInvalidCodePoint, pos_);
        out.append(text_.substr(pos_, length));
        pos_ += length;
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;  // byte offset where the current line begins
  std::vector<OpenContainer> stack_;
  std::optional<JsonError> error_;
};

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text) {
  return JsonReader(text).read();
}

}  // namespace kiv::util
