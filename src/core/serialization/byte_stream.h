// The byte-level forms of the binary formats: a writer appending to a string, and a
// reader over a view that checks every read against the end of its input.
//
// Integers are unsigned LEB128 ("varint") or zigzag LEB128 for signed ones, doubles their
// eight IEEE bytes (little-endian), texts a varint byte length and the bytes.
//
// The reader never throws and never reads past its input: the first failure (the input
// ends early, a varint runs over ten bytes, a count promises more items than bytes
// remain, a text is not UTF-8) is remembered, every later read gives a zero value, and `ok()` turns false; a
// caller checks once at the end (and before it trusts a count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "util/unicode.h"

namespace kiv::serialization {

class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}

  void byte(uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void boolean(bool value) { byte(value ? 1 : 0); }
  void varint(uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>(static_cast<uint8_t>(value) | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  void signed_varint(int64_t value) {
    varint((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
  }
  void fixed64(uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    out_.append(bytes, 8);
  }
  void float64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    fixed64(bits);
  }
  void raw(std::string_view bytes) { out_.append(bytes); }
  void text(std::string_view value) {
    varint(value.size());
    out_.append(value);
  }

  size_t size() const { return out_.size(); }

 private:
  std::string& out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view input) : input_(input) {}

  bool ok() const { return error_.empty(); }
  // Why the first failed read failed ("" while all is well).
  const std::string& error() const { return error_; }
  bool at_end() const { return position_ == input_.size(); }
  size_t remaining() const { return input_.size() - position_; }

  // Records a failure that the caller found (a value out of range); the first one stays.
  void fail(std::string_view reason) {
    if (error_.empty()) error_ = reason;
    position_ = input_.size();
  }

  uint8_t byte() {
    if (position_ >= input_.size()) {
      fail("the data ends too early");
      return 0;
    }
    return static_cast<uint8_t>(input_[position_++]);
  }
  // Only 0 or 1.
  bool boolean() {
    const uint8_t value = byte();
    if (value > 1) fail("a flag is neither 0 nor 1");
    return value == 1;
  }
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t next = byte();
      if (shift == 63 && next > 1) break;
      value |= static_cast<uint64_t>(next & 0x7f) << shift;
      if ((next & 0x80) == 0) return value;
    }
    fail("a number is too long");
    return 0;
  }
  int64_t signed_varint() {
    const uint64_t value = varint();
    return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));
  }
  uint64_t fixed64() {
    if (remaining() < 8) {
      fail("the data ends too early");
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
      value |= static_cast<uint64_t>(static_cast<uint8_t>(input_[position_ + i])) << (8 * i);
    position_ += 8;
    return value;
  }
  double float64() {
    const uint64_t bits = fixed64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::string_view raw(size_t size) {
    if (remaining() < size) {
      fail("the data ends too early");
      return {};
    }
    std::string_view bytes = input_.substr(position_, size);
    position_ += size;
    return bytes;
  }
  // A text, which must be UTF-8 (the core holds no other text).
  std::string_view text_view() {
    std::string_view bytes = raw(count(1));
    if (!util::is_valid_utf8(bytes)) {
      fail("a text is not valid UTF-8");
      return {};
    }
    return bytes;
  }
  std::string text() { return std::string(text_view()); }

  // A count of items that take at least `item_bytes` bytes each: no more than the bytes
  // left can hold, so a corrupted count cannot make the caller reserve without bound.
  size_t count(size_t item_bytes = 1) {
    const uint64_t value = varint();
    if (item_bytes > 0 && value > remaining() / item_bytes) {
      fail("a count is larger than the data");
      return 0;
    }
    return static_cast<size_t>(value);
  }

 private:
  std::string_view input_;
  size_t position_ = 0;
  std::string error_;
};

}  // namespace kiv::serialization
