// Unicode helpers over UTF-8 text (utf8proc tables): decoding, case mapping and the
// letter/number categories. Bytes that are not valid UTF-8 are passed through unchanged
// by the case mappings, so they never lose data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::util {

// Decodes one code point at `text[offset]`; returns the code point and advances `offset`.
// An invalid sequence yields -1 and advances by one byte.
int32_t decode_utf8(std::string_view text, size_t& offset);
void append_utf8(std::string& out, int32_t code_point);
bool is_valid_utf8(std::string_view text);

// The value of an ASCII hexadecimal digit of either case, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence starting at `pos`, or 0 when the bytes there
// are not one (overlong forms, encoded surrogates, code points above U+10FFFF, stray or
// missing continuation bytes, a sequence cut off by the end of the text).
inline size_t utf8_sequence_length(std::string_view text, size_t pos) {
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
    if ((byte_at(pos + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Number of code points (each invalid byte counts as one).
size_t count_code_points(std::string_view text);

// Full lower-casing: every code point by its lower-case mapping, with the two rules that
// are not one-to-one: U+0130 becomes "i" + U+0307, and a capital sigma at the end of a
// word becomes the final sigma U+03C2.
std::string to_lower(std::string_view text);
// Upper-casing by each code point's upper-case mapping (U+00DF becomes "SS").
std::string to_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

bool is_letter(int32_t code_point);  // general category L*
bool is_number(int32_t code_point);  // general category N*

}  // namespace kiv::util
