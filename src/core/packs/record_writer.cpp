// The plain-text check of the record writer.
#include "packs/record_writer.h"

#include <cstring>

namespace kiv::packs {
namespace {

// Whether any of the 8 bytes of `word` is a quote, a backslash or below U+0020.
bool has_special_byte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero_byte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

bool is_special(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

}  // namespace

bool is_plain_json_text(std::string_view text) {
  const char* position = text.data();
  const char* end = position + text.size();
  for (; end - position >= 8; position += 8) {
    uint64_t word;
    std::memcpy(&word, position, sizeof word);
    if (has_special_byte(word)) return false;
  }
  for (; position != end; ++position) {
    if (is_special(static_cast<unsigned char>(*position))) return false;
  }
  return true;
}

}  // namespace kiv::packs
