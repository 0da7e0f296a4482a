// Single-path glob patterns and their literal prefix.
#include "registry/path_glob.h"

namespace kiv::registry {

// A parse failure's message is returned unchanged; otherwise the program lets wildcards match "/"
// and requires the whole path to match, never a tail at some depth.
std::expected<PathGlob, std::string> PathGlob::compile(std::string_view pattern) {
  auto syntax = parse_glob(pattern);
  if (!syntax) return std::unexpected(std::move(syntax.error()));
  return PathGlob(GlobProgram(*syntax, {.wildcards_cross_separator = true, .match_at_any_depth = false}));
}

size_t literal_prefix_length(std::string_view pattern) {
  size_t end = pattern.find_first_of("*?[]{}\\");
  return end == std::string_view::npos ? pattern.size() : end;
}

}  // namespace kiv::registry
