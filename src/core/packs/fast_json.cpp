// The strict scanner: strings with escapes and UTF-8 checks, integers, and skipping of
// values of unknown keys (iteratively, nesting bounded like the full reader's).
#include "packs/fast_json.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "util/json.h"
#include "util/unicode.h"

namespace kiv::packs {
namespace {

// Only ASCII '0' through '9' count; locale digits and signs are left to the callers, which check
// '-' themselves.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether any of the 8 bytes in `word` needs a closer look inside a string: a quote, a
// backslash, a control character or a non-ASCII byte.
bool needs_attention(uint64_t word) {
  // kOnes puts a 1 in every byte lane and kHighs the top bit of every lane, so multiplying kOnes
  // by a byte copies that byte into all 8 lanes.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // The usual zero-byte test: subtracting 1 from each lane borrows into that lane's top bit only
  // when the lane was zero, and `& ~x` drops lanes whose top bit was already set.
  auto has_zero_byte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  // The same test with 0x20 per lane flags lanes below 0x20 (control characters); a false hit only
  // sends the caller to its byte loop, which checks each byte exactly.
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  // XOR with a repeated quote or backslash turns matching lanes into zero bytes; the high-bit term
  // catches any byte of 0x80 or more, the start or continuation of a multi-byte UTF-8 sequence.
  return ((word & kHighs) | control | has_zero_byte(word ^ (kOnes * '"')) |
          has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

}  // namespace

// Every container costs one cancellation step, so long runs of nesting stay cancellable; on
// refusal depth_ is unchanged and no leave() is owed.
bool FastJsonScanner::enter() {
  cancellation_.step();
  if (depth_ >= util::kJsonMaxDepth) return false;
  ++depth_;
  return true;
}

bool FastJsonScanner::consume_null() {
  skip_whitespace();
  // Needs four bytes left before comparing, so a text ending in "nul" gives up instead of reading
  // past end_.
  if (end_ - position_ < 4 || std::string_view(position_, 4) != "null") return false;
  position_ += 4;
  return true;
}

bool FastJsonScanner::skip_literal(std::string_view word) {
  if (static_cast<size_t>(end_ - position_) < word.size() ||
      std::string_view(position_, word.size()) != word) {
    return false;
  }
  position_ += word.size();
  return true;
}

// Called with position_ on the backslash; on success position_ is just past the escape and the
// decoded bytes are appended to `out`.
bool FastJsonScanner::decode_escape(std::string& out) {
  ++position_;  // the backslash
  if (position_ == end_) return false;
  const char escaped = *position_++;
  switch (escaped) {
    case '"':
    case '\\':
    case '/':
      out.push_back(escaped);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  // Reads exactly four hex digits and advances past each one it reads, so after a failure
  // position_ is left mid-escape; the caller gives up anyway.
  auto read_unit = [&](uint32_t& unit) {
    if (end_ - position_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = util::hex_digit_value(*position_++);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  };
  uint32_t unit = 0;
  // A trailing surrogate with no leading one before it is a lone surrogate, which the full reader
  // rejects, so the scanner gives up.
  if (!read_unit(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
  // Any other code unit outside the leading-surrogate range is a whole BMP code point and is
  // written as UTF-8 directly.
  if (unit < 0xD800 || unit > 0xDBFF) {
    util::append_utf8(out, static_cast<int32_t>(unit));
    return true;
  }
  if (end_ - position_ < 2 || position_[0] != '\\' || position_[1] != 'u') return false;
  position_ += 2;
  uint32_t trailing = 0;
  if (!read_unit(trailing) || trailing < 0xDC00 || trailing > 0xDFFF) return false;
  util::append_utf8(out, static_cast<int32_t>(0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00)));
  return true;
}

bool FastJsonScanner::read_string(std::string_view& view, std::string& scratch) {
  cancellation_.step();
  skip_whitespace();
  if (position_ == end_ || *position_ != '"') return false;
  // start marks the first content byte; when no escape occurs, the result view is the raw slice
  // from here to the closing quote.
  const char* start = ++position_;
  bool decoded = false;
  // run marks where the not yet copied literal bytes begin once decoding into scratch has started.
  const char* run = start;
  while (true) {
    // Fast path: skips 8 plain bytes at a time while a whole word holds no quote, backslash,
    // control or non-ASCII byte.
    while (end_ - position_ >= 8) {
      uint64_t word;
      std::memcpy(&word, position_, sizeof word);
      if (needs_attention(word)) break;
      position_ += 8;
    }
    while (position_ != end_) {
      const auto byte = static_cast<unsigned char>(*position_);
      if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
      ++position_;
    }
    // Running out of text before a closing quote means an unterminated string.
    if (position_ == end_) return false;
    const auto byte = static_cast<unsigned char>(*position_);
    if (byte == '"') break;
    if (byte < 0x20) return false;
    // Each non-ASCII sequence must be well-formed UTF-8 (a zero length means it is not) and is
    // kept byte for byte.
    if (byte >= 0x80) {
      const size_t length =
          util::utf8_sequence_length(std::string_view(position_, static_cast<size_t>(end_ - position_)), 0);
      if (length == 0) return false;
      position_ += length;
      continue;
    }
    // An escape: from here on the string is decoded into `scratch`.
    if (!decoded) {
      scratch.clear();
      decoded = true;
    }
    // Copies the plain bytes since the last escape, then the escape's decoded form, so scratch
    // ends up holding the whole decoded string in order.
    scratch.append(run, position_);
    if (!decode_escape(scratch)) return false;
    run = position_;
  }
  if (decoded) {
    scratch.append(run, position_);
    // The view now refers to scratch, so scratch must outlive it and must not be changed while the
    // view is in use.
    view = scratch;
  } else {
    view = std::string_view(start, static_cast<size_t>(position_ - start));
  }
  // Steps over the closing quote only after the view is set, because the slice above ends just
  // before it.
  ++position_;  // the closing quote
  return true;
}

bool FastJsonScanner::read_string(std::string& out) {
  std::string_view view;
  std::string scratch;
  if (!read_string(view, scratch)) return false;
  // Equal data pointers mean the string was decoded into scratch, so its buffer can be moved
  // instead of copied.
  if (view.data() == scratch.data()) {
    out = std::move(scratch);
  } else {
    out.assign(view);
  }
  return true;
}

bool FastJsonScanner::read_bool(bool& out) {
  skip_whitespace();
  // Tries "true" first; a failed skip_literal does not move position_, so "false" is then tried at
  // the same spot.
  if (skip_literal("true")) {
    out = true;
    return true;
  }
  if (skip_literal("false")) {
    out = false;
    return true;
  }
  return false;
}

bool FastJsonScanner::read_unsigned(uint64_t& out, uint64_t max) {
  skip_whitespace();
  const char* start = position_;
  while (position_ != end_ && is_digit(*position_)) ++position_;
  const size_t digits = static_cast<size_t>(position_ - start);
  // Rejects an empty digit run (this also covers a leading '-') and leading zeros such as "01", as
  // strict JSON does; "0" alone passes.
  if (digits == 0 || (digits > 1 && *start == '0')) return false;
  // A fraction or exponent makes this a non-integer number; giving up here keeps "1.0" or "1e3"
  // from being read as 1.
  if (position_ != end_ && (*position_ == '.' || *position_ == 'e' || *position_ == 'E')) return false;
  // from_chars reports result_out_of_range on overflow, e.g. "18446744073709551616" (2^64), so
  // such a value gives up instead of wrapping.
  const auto [stop, error] = std::from_chars(start, position_, out);
  return error == std::errc() && stop == position_ && out <= max;
}

bool FastJsonScanner::read_signed(int64_t& out, int64_t min, int64_t max) {
  skip_whitespace();
  const char* start = position_;
  // The '-' stays inside [start, position_) so from_chars parses the sign; "-0" is accepted as 0.
  if (position_ != end_ && *position_ == '-') ++position_;
  const char* digits_start = position_;
  while (position_ != end_ && is_digit(*position_)) ++position_;
  const size_t digits = static_cast<size_t>(position_ - digits_start);
  // The leading-zero rule applies to the digits after the sign, so "-01" gives up.
  if (digits == 0 || (digits > 1 && *digits_start == '0')) return false;
  if (position_ != end_ && (*position_ == '.' || *position_ == 'e' || *position_ == 'E')) return false;
  const auto [stop, error] = std::from_chars(start, position_, out);
  return error == std::errc() && stop == position_ && out >= min && out <= max;
}

// Expects position_ on '-' or a digit, which skip_value makes sure of before calling.
bool FastJsonScanner::skip_number() {
  const char* start = position_;
  if (*position_ == '-') ++position_;
  if (position_ == end_) return false;
  bool plain_integer = true;
  if (*position_ == '0') {
    ++position_;
    // A leading zero may be followed only by a fraction, an exponent or the end of the number.
    if (position_ != end_ && is_digit(*position_)) return false;
  } else {
    if (!is_digit(*position_)) return false;
    while (position_ != end_ && is_digit(*position_)) ++position_;
  }
  if (position_ != end_ && *position_ == '.') {
    plain_integer = false;
    ++position_;
    // JSON needs at least one digit after the point, so "1." gives up.
    if (position_ == end_ || !is_digit(*position_)) return false;
    while (position_ != end_ && is_digit(*position_)) ++position_;
  }
  if (position_ != end_ && (*position_ == 'e' || *position_ == 'E')) {
    plain_integer = false;
    ++position_;
    if (position_ != end_ && (*position_ == '+' || *position_ == '-')) ++position_;
    // The exponent also needs at least one digit, after an optional sign: "1e" and "1e+" give up.
    if (position_ == end_ || !is_digit(*position_)) return false;
    while (position_ != end_ && is_digit(*position_)) ++position_;
  }
  // Short integers always fit; anything else must be a finite double (out of range in
  // either direction gives up, and the full reader decides).
  if (plain_integer && position_ - start <= 18) return true;
  // For example, "1e400" overflows a double and from_chars reports result_out_of_range, so the
  // scanner gives up.
  double value = 0;
  const auto [stop, error] = std::from_chars(start, position_, value);
  return error == std::errc() && stop == position_;
}

bool FastJsonScanner::skip_value() {
  // Each open container remembers whether it is an object; nesting is counted by enter().
  std::vector<bool> open;
  // One scratch buffer is shared by every string skipped, because the decoded text is never kept.
  std::string scratch;
  std::string_view ignored;
  while (true) {
    skip_whitespace();
    if (position_ == end_) return false;
    const char c = *position_;
    // Stays true when the element just read is a finished value; false when a non-empty container
    // was opened and its first element still has to be read.
    bool complete = true;
    if (c == '{' || c == '[') {
      // depth_ counts from the caller's own enter() calls as well, so a skipped value inside
      // nested records still respects the reader's total nesting limit.
      if (!enter()) return false;
      ++position_;
      const bool object = c == '{';
      skip_whitespace();
      // An empty container closes at once, and leave() balances the enter() above.
      if (position_ != end_ && *position_ == (object ? '}' : ']')) {
        ++position_;
        leave();
      } else {
        open.push_back(object);
        // An object's first element must be a member key and a colon before its value.
        if (object && (!read_string(ignored, scratch) || !consume(':'))) return false;
        complete = false;
      }
    } else if (c == '"') {
      if (!read_string(ignored, scratch)) return false;
    } else if (c == 't') {
      if (!skip_literal("true")) return false;
    } else if (c == 'f') {
      if (!skip_literal("false")) return false;
    } else if (c == 'n') {
      if (!skip_literal("null")) return false;
    } else if (c == '-' || is_digit(c)) {
      if (!skip_number()) return false;
    } else {
      return false;
    }
    // Goes back to the top of the loop to read the first element of the container just opened.
    if (!complete) continue;
    // A value ended: close containers that end here, or move to the next element.
    while (true) {
      // Once no container opened by this call is left open, the value skip_value started with is
      // complete.
      if (open.empty()) return true;
      skip_whitespace();
      if (position_ == end_) return false;
      const bool object = open.back();
      if (*position_ == (object ? '}' : ']')) {
        ++position_;
        open.pop_back();
        leave();
        continue;
      }
      // Only a separator may follow an element; in "[1,]" the ']' is then read as a value, which
      // gives up.
      if (*position_ != ',') return false;
      ++position_;
      // After a comma inside an object, the next member key and its colon must follow before the
      // value.
      if (object && (!read_string(ignored, scratch) || !consume(':'))) return false;
      break;
    }
  }
}

}  // namespace kiv::packs
