// A set of byte values, computed at compile time for every grammar expression: the bytes a
// non-empty match can begin with. Parsing uses it to skip alternatives that cannot match.
#pragma once

#include <array>
#include <cstdint>

namespace kiv::parser::peg {

struct CharSet {
  uint64_t words[4]{};

  static constexpr CharSet all() {
    CharSet set;
    for (auto& word : set.words) word = ~uint64_t{0};
    return set;
  }
  static constexpr CharSet range(unsigned first, unsigned last) {
    CharSet set;
    for (unsigned c = first; c <= last; ++c) set.add(c);
    return set;
  }
  static constexpr CharSet of(unsigned c) { return range(c, c); }

  constexpr void add(unsigned c) { words[c >> 6] |= uint64_t{1} << (c & 63); }
  // `c` is a byte, or 256 for the end of the input, which no set contains.
  constexpr bool has(unsigned c) const { return c < 256 && ((words[c >> 6] >> (c & 63)) & 1) != 0; }

  constexpr bool is_all() const {
    for (auto word : words) {
      if (word != ~uint64_t{0}) return false;
    }
    return true;
  }

  constexpr CharSet operator|(const CharSet& other) const {
    CharSet set;
    for (int i = 0; i < 4; ++i) set.words[i] = words[i] | other.words[i];
    return set;
  }
};

// The set as a table indexed by byte, with a last entry (false) for the end of input: a
// membership test is then one load.
using ByteTable = std::array<bool, 257>;

constexpr ByteTable to_table(const CharSet& set) {
  ByteTable table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = set.has(c);
  return table;
}

}  // namespace kiv::parser::peg
