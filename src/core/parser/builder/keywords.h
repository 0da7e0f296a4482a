// Tables from keyword words (compared after ASCII lower-casing) to the values they name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/unicode.h"

namespace kiv::parser::builder {

template <class Value>
struct KeywordValue {
  std::string_view word;  // lower case
  Value value;
};

template <class Value, size_t N>
std::optional<Value> find_keyword(const std::array<KeywordValue<Value>, N>& table, std::string_view text) {
  const std::string lower = util::ascii_lower(text);
  for (const KeywordValue<Value>& entry : table) {
    if (entry.word == lower) return entry.value;
  }
  return std::nullopt;
}

}  // namespace kiv::parser::builder
