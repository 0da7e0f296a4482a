// Terminal expressions: literals, case-insensitive literals, byte ranges, any character,
// Unicode letters and numbers, start and end of input. None of them records failures;
// only rules do.
#pragma once

#include <cstring>
#include <utility>

#include "parser/peg/expression_traits.h"
#include "parser/peg/fixed_string.h"
#include "parser/peg/utf8.h"
#include "util/unicode.h"

namespace kiv::parser::peg {

// "text": matches exactly.
template <FixedString Text>
struct Lit {
  // first() reads Text.chars[0], so a literal needs at least one character.
  static_assert(Text.size() > 0, "an empty literal matches nothing useful");
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() { return CharSet::of(static_cast<unsigned char>(Text.chars[0])); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    constexpr size_t length = Text.size();
    // Checking the length first keeps memcmp inside the input. A literal longer than what is left
    // fails without reading past the end.
    if (state.remaining() < length) return false;
    if (std::memcmp(state.text + state.pos, Text.chars, length) != 0) return false;
    // The position moves only on a full match. A failed match leaves state.pos where it was, so
    // callers need not restore it.
    state.pos += length;
    return true;
  }
};

namespace detail {

constexpr bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char ascii_lower(char c) {
  // Adding 32 maps 'A'..'Z' onto 'a'..'z'. For example, 'K' (75) becomes 'k' (107); every other
  // byte is returned unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// A byte equals an ASCII letter ignoring case exactly when, with bit 0x20 set, it equals
// the letter's lower-case form.
template <char Want>
KIV_PEG_INLINE bool same_ignoring_ascii_case(unsigned char byte) {
  // The letter test runs at compile time for each character of the literal, so only one of the two
  // comparisons is emitted per position.
  if constexpr (is_ascii_letter(Want)) {
    // For example, with Want 'k' (0x6B), byte 'K' (0x4B) | 0x20 gives 0x6B and matches.
    // Non-letters take the exact branch because the OR would also fold them, turning '[' (0x5B)
    // into '{' (0x7B).
    return (byte | 0x20) == static_cast<unsigned char>(ascii_lower(Want));
  } else {
    // Digits, punctuation and other non-letters must match the byte exactly.
    return byte == static_cast<unsigned char>(Want);
  }
}

}  // namespace detail

// ^"text": matches ignoring ASCII letter case.
template <FixedString Text>
struct ILit {
  static_assert(Text.size() > 0, "an empty literal matches nothing useful");
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() {
    char c = Text.chars[0];
    CharSet set = CharSet::of(static_cast<unsigned char>(c));
    // XOR with 0x20 flips ASCII letter case, so ^"a" starts with either 'a' or 'A'.
    if (detail::is_ascii_letter(c)) set.add(static_cast<unsigned char>(c ^ 0x20));
    return set;
  }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    constexpr size_t length = Text.size();
    if (state.remaining() < length) return false;
    const auto* input = reinterpret_cast<const unsigned char*>(state.text + state.pos);
    // The index sequence makes each Text.chars[I] a constant template argument, giving one
    // unrolled comparison per character. The && fold stops at the first mismatch.
    bool same = [input]<size_t... I>(std::index_sequence<I...>) {
      return (detail::same_ignoring_ascii_case<Text.chars[I]>(input[I]) && ...);
    }
    (std::make_index_sequence<length>{});
    if (!same) return false;
    state.pos += length;
    return true;
  }
};

// 'first'..'last' over ASCII characters.
template <char First, char Last>
struct Range {
  // First >= 0 rejects negative char values, which are bytes at or above 0x80 where char is
  // signed.
  static_assert(First >= 0 && Last >= First, "ASCII ranges only");
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() { return CharSet::range(First, Last); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if (state.pos >= state.size) return false;
    char c = state.text[state.pos];
    // With char signed, a byte at or above 0x80 reads as negative and falls below First, so
    // non-ASCII input never matches.
    if (c < First || c > Last) return false;
    ++state.pos;
    return true;
  }
};

// ANY: one Unicode scalar value.
struct AnyChar {
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() { return CharSet::all(); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if (state.pos >= state.size) return false;
    // A stray continuation byte counts as a one-byte character, as utf8_length gives it length 1.
    size_t length = utf8_length(static_cast<unsigned char>(state.text[state.pos]));
    // The step is clamped to what is left, so a truncated sequence at the end consumes only its
    // remaining bytes. For example, lead 0xE2 with two bytes left advances by 2, never past size.
    // At any position before the end this always succeeds.
    state.pos += length <= state.remaining() ? length : state.remaining();
    return true;
  }
};

namespace detail {

constexpr CharSet non_ascii_bytes() {
  // Any non-ASCII byte may lead a character of the category, so first sets admit all of them.
  // match_category makes the final decision.
  return CharSet::range(0x80, 0xFF);
}

template <bool (*InCategory)(int32_t), bool (*AsciiInCategory)(unsigned char)>
KIV_PEG_INLINE bool match_category(MatchState& state) {
  if (state.pos >= state.size) return false;
  auto lead = static_cast<unsigned char>(state.text[state.pos]);
  // ASCII bytes are tested directly, skipping the decode.
  if (lead < 0x80) {
    if (!AsciiInCategory(lead)) return false;
    ++state.pos;
    return true;
  }
  size_t length = 0;
  // decode_utf8_at clamps `length` to the bytes before the end, so the advance below stays within
  // the input.
  char32_t code_point = decode_utf8_at(state.text + state.pos, state.text + state.size, length);
  // A character outside the category fails and leaves state.pos unchanged.
  if (!InCategory(static_cast<int32_t>(code_point))) return false;
  state.pos += length;
  return true;
}

inline bool ascii_letter(unsigned char c) {
  return is_ascii_letter(static_cast<char>(c));
}
inline bool ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace detail

// LETTER: a character of Unicode general category L.
struct Letter {
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() {
    return CharSet::range('a', 'z') | CharSet::range('A', 'Z') | detail::non_ascii_bytes();
  }
  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    return detail::match_category<util::is_letter, detail::ascii_letter>(state);
  }
};

// NUMBER: a character of Unicode general category N.
struct NumberChar {
  static constexpr bool nullable() { return false; }
  static constexpr CharSet first() { return CharSet::range('0', '9') | detail::non_ascii_bytes(); }
  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    return detail::match_category<util::is_number, detail::ascii_digit>(state);
  }
};

// SOI: the start of the input.
struct StartOfInput {
  // SOI consumes nothing, so it is nullable and adds no bytes to a first set.
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return {}; }
  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    // This tests the position only and never advances it.
    return state.pos == 0;
  }
};

// The end of the input (the body of the EOI rule).
struct EndOfInput {
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return {}; }
  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    // This succeeds only once every byte has been consumed. Like SOI, it never moves the position.
    return state.pos == state.size;
  }
};

}  // namespace kiv::parser::peg
