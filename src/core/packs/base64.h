// Base64 with the standard alphabet and "=" padding, as signatures are written.
//
// The decoder is strict: the length must be a multiple of four, every character must be
// in the alphabet, padding may only close the text, and the bits the padding leaves over
// must be zero, so each byte string has exactly one accepted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::packs {

std::string base64_encode(std::span<const uint8_t> bytes);

// The number of bytes `text` decodes to if it is well formed, else nullopt; lets callers
// size a buffer before decoding.
std::optional<size_t> base64_decoded_size(std::string_view text);
// Decodes into `out`, which must hold base64_decoded_size(text) bytes; false when the
// text is not strict base64 (`out` may then hold a partial result).
bool base64_decode_into(std::string_view text, std::span<uint8_t> out);
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace kiv::packs
