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
