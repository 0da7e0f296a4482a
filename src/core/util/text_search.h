// Substring search in time linear in the text and the part, whatever their content.
#pragma once

#include <string.h>

#include <string_view>

namespace kiv::util {

// Whether `part` occurs in `text`. The C library's memmem is a two-way search: linear in
// both lengths, where a naive search is quadratic in the part for hostile inputs.
inline bool contains_text(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

}  // namespace kiv::util
