// UTF-8 decoding and Unicode case mapping on top of utf8proc.
#include "util/unicode.h"

#include <utf8proc.h>

namespace kiv::util {

// Requires offset < text.size(). A failed decode still advances one byte, so every loop over the
// text makes progress.
int32_t decode_utf8(std::string_view text, size_t& offset) {
  utf8proc_int32_t code_point = -1;
  auto remaining = static_cast<utf8proc_ssize_t>(text.size() - offset);
  utf8proc_ssize_t length = utf8proc_iterate(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset), remaining, &code_point);
  if (length <= 0) {
    // utf8proc_iterate returns a negative error code for a malformed sequence, and this path
    // handles it.
    offset += 1;
    return -1;
  }
  offset += static_cast<size_t>(length);
  return code_point;
}

void append_utf8(std::string& out, int32_t code_point) {
  // Four bytes are the longest UTF-8 encoding of a code point.
  utf8proc_uint8_t buffer[4];
  utf8proc_ssize_t length = utf8proc_encode_char(code_point, buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

bool is_valid_utf8(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    if (decode_utf8(text, offset) < 0) return false;
  }
  return true;
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  size_t offset = 0;
  while (offset < text.size()) {
    // Each invalid byte counts as one code point, because decode_utf8 skips it alone.
    decode_utf8(text, offset);
    ++count;
  }
  return count;
}

namespace {

constexpr int32_t kCapitalSigma = 0x03A3;
constexpr int32_t kFinalSigma = 0x03C2;
constexpr int32_t kCapitalIWithDot = 0x0130;

bool is_cased_letter(int32_t code_point) {
  if (code_point < 0) return false;
  // Counts a code point as cased when either case mapping changes it. The -1 used for invalid
  // bytes never counts.
  return utf8proc_tolower(code_point) != code_point || utf8proc_toupper(code_point) != code_point;
}

// A capital sigma ends a word when a cased letter precedes it and none follows it.
bool sigma_ends_word(std::string_view text, size_t after, int32_t previous) {
  if (!is_cased_letter(previous)) return false;
  size_t offset = after;
  if (offset >= text.size()) return true;
  // Looks only at the next code point, and the end of the text also ends the word. In "ΟΔΟΣ" the
  // final sigma is chosen, but a sigma with no cased letter before it stays ordinary.
  return !is_cased_letter(decode_utf8(text, offset));
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t offset = 0;
  int32_t previous = -1;
  while (offset < text.size()) {
    size_t start = offset;
    int32_t code_point = decode_utf8(text, offset);
    if (code_point < 0) {
      // An invalid byte is copied unchanged, so the output keeps the input's raw bytes.
      out.push_back(text[start]);
    } else if (code_point == kCapitalIWithDot) {
      out.push_back('i');
      append_utf8(out, 0x0307);
    } else if (code_point == kCapitalSigma && sigma_ends_word(text, offset, previous)) {
      append_utf8(out, kFinalSigma);
    } else {
      append_utf8(out, utf8proc_tolower(code_point));
    }
    // An invalid byte leaves -1 here, so a sigma right after it is not treated as ending a word.
    previous = code_point;
  }
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) {
    size_t start = offset;
    int32_t code_point = decode_utf8(text, offset);
    if (code_point < 0) {
      out.push_back(text[start]);
    } else if (code_point == 0x00DF) {
      // U+00DF maps to two letters, which a one-to-one code-point mapping cannot produce.
      out += "SS";
    } else {
      append_utf8(out, utf8proc_toupper(code_point));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // Only A to Z change. Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool is_letter(int32_t code_point) {
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool is_number(int32_t code_point) {
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

}  // namespace kiv::util
