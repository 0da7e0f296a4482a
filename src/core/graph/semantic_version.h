// Semantic versions "major.minor.patch", each part an unsigned 32-bit number.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::graph {

struct SemanticVersionError {
  std::string message;
};

struct SemanticVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  // Splits on "."; exactly three parts, each an unsigned 32-bit decimal number.
  // Errors: "Version must be in format major.minor.patch", then "Invalid major version",
  // "Invalid minor version" or "Invalid patch version" for the first bad part.
  static std::expected<SemanticVersion, SemanticVersionError> parse(std::string_view text);

  std::string to_string() const;

  auto operator<=>(const SemanticVersion&) const = default;
};

}  // namespace kiv::graph
