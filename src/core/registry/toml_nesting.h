// A bound on how deeply a TOML text nests its tables and values, checked before the
// TOML reader sees the text.
//
// The reader builds one table per segment of a dotted key or table header and tears its
// tree down recursively, so a key of tens of thousands of segments ("a.a.a...") would
// exhaust the stack. Registry files never nest more than a few levels; anything deeper
// than `kMaxTomlNesting` is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::registry {

inline constexpr size_t kMaxTomlNesting = 256;

// An over-estimate of the nesting the text would build: the segments of the current
// table header, plus the segments of each key on the way in, plus one level per open
// bracket or brace. Dots in numbers and dates count too, which only ever over-estimates.
// Returns the reader-style message "tables and values nested deeper than 256 levels at
// line {line} column {column}" at the first place the bound is passed, or nothing.
std::optional<std::string> check_toml_nesting(std::string_view text);

}  // namespace kiv::registry
