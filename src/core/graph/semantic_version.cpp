// Parsing and printing of semantic versions.
#include "graph/semantic_version.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace kiv::graph {
namespace {

// Digits only (no sign, no spaces), fitting 32 bits.
bool parse_part(std::string_view text, uint32_t& out) {
  // The digit check runs first and rules out signs and spaces, so "+1", "-1" and " 1" fail, while
  // "007" passes and reads as 7.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars reports out of range for anything above 4294967295, so "4294967296" fails; the end
  // check requires that all of the text was read.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::expected<SemanticVersion, SemanticVersionError> SemanticVersion::parse(std::string_view text) {
  std::array<std::string_view, 3> parts;
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (count == parts.size())
      return std::unexpected(SemanticVersionError{"Version must be in format major.minor.patch"});
    parts[count++] = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Fewer pieces fail here: "1.2" gives two. An empty piece, as in "1..3", passes this check and
  // fails in parse_part.
  if (count != parts.size()) {
    return std::unexpected(SemanticVersionError{"Version must be in format major.minor.patch"});
  }
  SemanticVersion version;
  if (!parse_part(parts[0], version.major))
    return std::unexpected(SemanticVersionError{"Invalid major version"});
  if (!parse_part(parts[1], version.minor))
    return std::unexpected(SemanticVersionError{"Invalid minor version"});
  if (!parse_part(parts[2], version.patch))
    return std::unexpected(SemanticVersionError{"Invalid patch version"});
  return version;
}

std::string SemanticVersion::to_string() const {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

}  // namespace kiv::graph
