// A string literal usable as a template argument, so grammar literals are compile-time data.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::parser::peg {

template <size_t N>
struct FixedString {
  char chars[N]{};

  constexpr FixedString(const char (&text)[N]) {  // NOLINT: implicit, so Lit<"x"> reads naturally
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }

  static constexpr size_t size() { return N - 1; }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

}  // namespace kiv::parser::peg
