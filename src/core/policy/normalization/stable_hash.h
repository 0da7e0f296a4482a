// The stable 64-bit hash of an expression: XXH64 with seed 0 over a byte stream written
// by a pre-order walk. Each node writes its kind's ordinal as 8 little-endian bytes, then
// its fields: texts as UTF-8 followed by 0xFF, operator ordinals as 8 bytes, optional
// child expressions and the window behind a one-byte presence marker, optional texts
// behind an eight-byte one. The hash is stable across runs, builds and platforms.
#pragma once

#include <cstdint>
#include <string>

#include "policy/expression.h"

namespace kiv::policy {

uint64_t stable_hash(const Expression& expression);

// "0x" and 16 lower-case hexadecimal digits.
std::string hash_text(uint64_t hash);

}  // namespace kiv::policy
