// Digests used across the system: SHA-1 (for name-based UUIDs), SHA-256 with its
// "sha256:" hash text, and the stable 64-bit XXH64 hash with seed 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::util {

std::array<uint8_t, 20> sha1(std::string_view data);
std::array<uint8_t, 32> sha256(std::string_view data);

// Lower-case hexadecimal digits of `data`.
std::string to_hex(std::string_view data);
// "sha256:" followed by the 64 lower-case hex digits of SHA-256(data).
std::string sha256_hash_text(std::string_view data);

uint64_t xxh64(std::string_view data);

}  // namespace kiv::util
