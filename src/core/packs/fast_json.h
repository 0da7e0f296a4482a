// A strict single-pass JSON scanner for reading large pack records quickly.
//
// It accepts only what the system's JSON reader accepts (RFC 8259, nesting up to the
// reader's limit, well-formed UTF-8, no lone surrogates, no number out of range) and
// gives up (returns false) on anything else, without saying why: the caller then reads
// the text again with the full record reader, which produces the positioned error text.
// Giving up is always safe; accepting must never differ from the full reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/cancellation.h"

namespace kiv::packs {

class FastJsonScanner {
 public:
  explicit FastJsonScanner(std::string_view text) : position_(text.data()), end_(text.data() + text.size()) {}

  void skip_whitespace() {
    while (position_ != end_ &&
           (*position_ == ' ' || *position_ == '\n' || *position_ == '\r' || *position_ == '\t')) {
      ++position_;
    }
  }
  // Consumes `c` (after white space) if it comes next.
  bool consume(char c) {
    skip_whitespace();
    if (position_ == end_ || *position_ != c) return false;
    ++position_;
    return true;
  }
  bool at_end() {
    skip_whitespace();
    return position_ == end_;
  }
  // Consumes the literal null if it comes next.
  bool consume_null();

  // Containers opened so far must stay within the reader's nesting limit.
  bool enter();
  void leave() { --depth_; }

  // A string: `view` refers to the text when nothing needed decoding, else to `scratch`.
  bool read_string(std::string_view& view, std::string& scratch);
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  // Integers in plain notation that fit the range; fractions and exponents give up.
  bool read_unsigned(uint64_t& out, uint64_t max);
  bool read_signed(int64_t& out, int64_t min, int64_t max);
  // Any value, checked but not kept.
  bool skip_value();

 private:
  bool decode_escape(std::string& out);
  bool skip_number();
  bool skip_literal(std::string_view word);

  const char* position_;
  const char* end_;
  size_t depth_ = 0;
  util::CancellationCounter cancellation_;  // strings and containers read
};

}  // namespace kiv::packs
