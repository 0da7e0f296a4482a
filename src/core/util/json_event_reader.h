// The one JSON text reader behind `parse_json` and `JsonTree::parse`: it validates RFC 8259
// text in a single pass and reports what it reads as events to a sink, which builds the
// value it wants (a Json value, a positioned tree). Errors are exact and positioned, in the
// form "{problem} at line {line} column {column}".
//
// Sink interface (offsets are byte offsets into the text; `end` is one past the value):
//   void null_value(size_t begin, size_t end);
//   void bool_value(bool value, size_t begin, size_t end);
//   void integer_value(int64_t value, size_t begin, size_t end);    // negative integers
//   void unsigned_value(uint64_t value, size_t begin, size_t end);  // other integers
//   void double_value(double value, size_t begin, size_t end);
//   void string_value(std::string_view decoded, bool had_escape, size_t begin, size_t end);
//   void open_array(size_t begin);
//   void open_object(size_t begin);
//   void key(std::string_view decoded, bool had_escape, size_t key_end);  // before each value
//   void close_container(size_t end);
// A value event (or a close) completes a value: the sink attaches it to the innermost open
// container, or keeps it as the result when none is open. Decoded strings are only valid
// during the call, except those without escapes (`had_escape` false): they are views of
// the text.
//
// Containers open at the time live on an explicit stack and nesting is limited to
// kJsonMaxDepth, so the reader's own depth never depends on the input.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/json.h"
#include "util/unicode.h"
#include "util/cancellation.h"

namespace kiv::util::json_detail {

namespace problem {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedListSeparator = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectSeparator = "expected `,` or `}`";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace problem

inline bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether a number that std::from_chars reported out of range is too large (rather than
// too small) for a double.
bool decimal_number_overflows(std::string_view number);

template <class Sink>
class JsonEventReader {
 public:
  JsonEventReader(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

  // Reads the whole text; nullopt when it is one well-formed JSON value.
  std::optional<JsonError> read() {
    for (;;) {
      const ValueStart start = read_value_start();
      if (start == ValueStart::kFailed) return std::move(error_);
      if (start == ValueStart::kOpenedContainer) continue;
      // A value is complete: read past the containers that end right after it, until one
      // expects another element.
      for (;;) {
        if (open_.empty()) return finish();
        const AfterElement after = read_after_element();
        if (after == AfterElement::kFailed) return std::move(error_);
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
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++count;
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

  std::optional<JsonError> finish() {
    skip_whitespace();
    if (!at_end()) {
      fail_at(problem::kTrailingCharacters, pos_);
      return std::move(error_);
    }
    return std::nullopt;
  }

  ValueStart read_value_start() {
    cancellation_.step();
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofValue);
    const size_t begin = pos_;
    switch (peek()) {
      case '[':
        return open_container(false);
      case '{':
        return open_container(true);
      case '"': {
        bool had_escape = false;
        if (!read_string(had_escape)) return ValueStart::kFailed;
        sink_.string_value(decoded_, had_escape, begin, pos_);
        return ValueStart::kComplete;
      }
      case 't':
        if (!read_literal("true")) return ValueStart::kFailed;
        sink_.bool_value(true, begin, pos_);
        return ValueStart::kComplete;
      case 'f':
        if (!read_literal("false")) return ValueStart::kFailed;
        sink_.bool_value(false, begin, pos_);
        return ValueStart::kComplete;
      case 'n':
        if (!read_literal("null")) return ValueStart::kFailed;
        sink_.null_value(begin, pos_);
        return ValueStart::kComplete;
      default:
        if (peek() == '-' || is_digit(peek()))
          return read_number() ? ValueStart::kComplete : ValueStart::kFailed;
        return fail_at(problem::kExpectedValue, pos_);
    }
  }

  ValueStart open_container(bool is_object) {
    if (open_.size() >= kJsonMaxDepth) return fail_at(problem::kRecursionLimit, pos_);
    if (is_object) {
      sink_.open_object(pos_);
    } else {
      sink_.open_array(pos_);
    }
    open_.push_back(is_object);
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_at_end(is_object ? problem::kEofObject : problem::kEofList);
    if (peek() == (is_object ? '}' : ']')) {
      close_innermost();
      return ValueStart::kComplete;
    }
    if (is_object && !read_key_and_colon()) return ValueStart::kFailed;
    return ValueStart::kOpenedContainer;
  }

  void close_innermost() {
    ++pos_;
    open_.pop_back();
    sink_.close_container(pos_);
  }

  // Expects whitespace to be skipped already and the text not to be at its end.
  bool read_key_and_colon() {
    if (peek() != '"') return fail_at(problem::kKeyMustBeString, pos_);
    bool had_escape = false;
    if (!read_string(had_escape)) return false;
    sink_.key(decoded_, had_escape, pos_);
    skip_whitespace();
    if (at_end()) return fail_at_end(problem::kEofObject);
    if (peek() != ':') return fail_at(problem::kExpectedColon, pos_);
    ++pos_;
    return true;
  }

  // Reads what follows an element of the innermost container: either the separator
  // before the next element (then the next element is due) or the closing bracket.
  AfterElement read_after_element() {
    const bool is_object = open_.back();
    const char closing = is_object ? '}' : ']';
    const std::string_view eof = is_object ? problem::kEofObject : problem::kEofList;
    skip_whitespace();
    if (at_end()) return fail_at_end(eof);
    if (peek() == closing) {
      close_innermost();
      return AfterElement::kClosedContainer;
    }
    if (peek() != ',') {
      return fail_at(is_object ? problem::kExpectedObjectSeparator : problem::kExpectedListSeparator, pos_);
    }
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_at_end(is_object ? problem::kEofObject : problem::kEofValue);
    if (peek() == closing) return fail_at(problem::kTrailingComma, pos_);
    if (is_object && !read_key_and_colon()) return AfterElement::kFailed;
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

  bool read_number() {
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
    if (is_integer && read_integer(number, start)) return true;
    return read_double(number, start);
  }

  // Integers that fit: int64 when negative, uint64 otherwise.
  bool read_integer(std::string_view number, size_t begin) {
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (number[0] == '-') {
      int64_t integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      if (error != std::errc{} || end != last) return false;
      sink_.integer_value(integer, begin, pos_);
    } else {
      uint64_t integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      if (error != std::errc{} || end != last) return false;
      sink_.unsigned_value(integer, begin, pos_);
    }
    return true;
  }

  bool read_double(std::string_view number, size_t begin) {
    double result = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error == std::errc::result_out_of_range) {
      if (decimal_number_overflows(number)) return fail_at(problem::kNumberOutOfRange, pos_ - 1);
      result = number[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc{} || end != number.data() + number.size()) {
      return fail_at(problem::kInvalidNumber, pos_ - 1);  // unreachable: the grammar was checked
    }
    sink_.double_value(result, begin, pos_);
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
  bool read_unicode_escape() {
    uint32_t unit = 0;
    if (!read_hex_unit(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at(problem::kLoneSurrogate, pos_ - 1);
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(scratch_, static_cast<int32_t>(unit));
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
    append_utf8(scratch_, static_cast<int32_t>(0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00)));
    return true;
  }

  static char escaped_character(char escape) {
    switch (escape) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return 0;
    }
  }

  bool read_escape() {
    ++pos_;  // the backslash
    if (at_end()) return fail_at_end(problem::kEofString);
    if (peek() == 'u') {
      ++pos_;
      return read_unicode_escape();
    }
    const char replacement = escaped_character(peek());
    if (replacement == 0) return fail_at(problem::kInvalidEscape, pos_);
    scratch_.push_back(replacement);
    ++pos_;
    return true;
  }

  // Reads a string starting at its opening quote; `decoded_` then holds its text. A string
  // without escapes is a view of the input; one with escapes is decoded into `scratch_`.
  bool read_string(bool& had_escape) {
    ++pos_;
    const size_t content_start = pos_;
    for (;;) {
      while (!at_end()) {
        const unsigned char byte = static_cast<unsigned char>(peek());
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++pos_;
      }
      if (at_end()) return fail_at_end(problem::kEofString);
      const unsigned char byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        if (had_escape) {
          scratch_.append(text_.substr(run_start_, pos_ - run_start_));
          decoded_ = scratch_;
        } else {
          decoded_ = text_.substr(content_start, pos_ - content_start);
        }
        ++pos_;
        return true;
      }
      if (byte == '\\') {
        if (!had_escape) {
          had_escape = true;
          scratch_.assign(text_.substr(content_start, pos_ - content_start));
        } else {
          scratch_.append(text_.substr(run_start_, pos_ - run_start_));
        }
        if (!read_escape()) return false;
        run_start_ = pos_;
      } else if (byte < 0x20) {
        return fail_at(problem::kControlCharacter, pos_);
      } else {
        const size_t length = utf8_sequence_length(text_, pos_);
        if (length == 0) return fail_at(problem::kInvalidCodePoint, pos_);
        pos_ += length;
      }
    }
  }

  util::CancellationCounter cancellation_;
  std::string_view text_;
  Sink& sink_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;     // byte offset where the current line begins
  std::vector<bool> open_;    // the open containers, innermost last: true for an object
  std::string scratch_;       // the decoded text of a string with escapes
  size_t run_start_ = 0;      // where the text after the last escape begins
  std::string_view decoded_;  // the text of the string just read
  std::optional<JsonError> error_;
};

}  // namespace kiv::util::json_detail
