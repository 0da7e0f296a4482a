// UTF-8 for the matcher. The parser checks the whole input once up front, so the matcher
// decodes without re-validating; the decoder still never reads past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::parser::peg {

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, encoded surrogates and values above U+10FFFF are not well formed), or npos.
size_t find_invalid_utf8(std::string_view text);

// Length of the character that starts with `lead` (1 for a stray byte).
inline size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Decodes the character at `p` (before `end`) and stores its length in `length`.
inline char32_t decode_utf8_at(const char* p, const char* end, size_t& length) {
  auto lead = static_cast<unsigned char>(*p);
  length = utf8_length(lead);
  if (static_cast<size_t>(end - p) < length) length = static_cast<size_t>(end - p);
  if (length == 1) return lead;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return value;
}

}  // namespace kiv::parser::peg
