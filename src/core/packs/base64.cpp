// The strict base64 codec.
#include "packs/base64.h"

#include <array>

namespace kiv::packs {
namespace {

// Position in this string is the 6-bit value of each character; the encoder indexes it directly
// and make_decode_table inverts it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks bytes outside the alphabet, '=' included, in the decode table; real 6-bit values run only
// from 0 to 63, so none collides with it.
constexpr uint8_t kInvalid = 0xff;

// Built at compile time: all 256 byte values start invalid, then each alphabet character is mapped
// back to its index.
constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return table;
}

constexpr auto kDecodeTable = make_decode_table();

// Counts only trailing '=' characters, at most two; an '=' earlier in the text is left for the
// decoder to reject.
size_t padding_of(std::string_view text) {
  if (text.ends_with("==")) return 2;
  if (text.ends_with("=")) return 1;
  return 0;
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Four characters per started group of three bytes, padding included: 5 bytes reserve (5 + 2) /
  // 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  // One or two bytes remain here: one yields two characters and "==", two yield three characters
  // and "=".
  const size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  uint32_t group = uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= uint32_t{bytes[i + 1]} << 8;
  out += kAlphabet[(group >> 18) & 63];
  out += kAlphabet[(group >> 12) & 63];
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::optional<size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Three bytes per four characters, less one per padding character: 8 characters ending in one
  // '=' give 8 / 4 * 3 - 1 = 5.
  return text.size() / 4 * 3 - padding_of(text);
}

bool base64_decode_into(std::string_view text, std::span<uint8_t> out) {
  auto size = base64_decoded_size(text);
  if (!size || out.size() != *size) return false;
  const size_t padding = padding_of(text);
  const size_t data_length = text.size() - padding;
  size_t written = 0;
  uint32_t bits = 0;
  int bit_count = 0;
  // Padding is excluded from the loop; each character feeds 6 bits, a byte is emitted once at
  // least 8 are buffered, and only the unused low bits are kept.
  for (size_t i = 0; i < data_length; ++i) {
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(text[i])];
    if (value == kInvalid) return false;  // "=" inside the text lands here too
    bits = (bits << 6) | value;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out[written++] = static_cast<uint8_t>(bits >> bit_count);
      bits &= (1u << bit_count) - 1;
    }
  }
  // Left-over bits (4 after "==", 2 after "=") must be zero.
  return written == out.size() && bits == 0;
}

// Sizes the vector first so that base64_decode_into's exact-size check passes; malformed text of
// any kind yields nullopt.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<uint8_t> out(*size);
  if (!base64_decode_into(text, out)) return std::nullopt;
  return out;
}

}  // namespace kiv::packs
