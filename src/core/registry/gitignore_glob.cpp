// Gitignore-style file selection patterns.
#include "registry/gitignore_glob.h"

#include <algorithm>

namespace kiv::registry {

namespace {

// Whether the character at `index` is escaped: preceded by an odd number of "\".
bool is_escaped(std::string_view text, size_t index) {
  size_t backslashes = 0;
  while (backslashes < index && text[index - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

std::string_view without_trailing_blanks(std::string_view pattern) {
  size_t end = pattern.size();
  while (end > 0 && (pattern[end - 1] == ' ' || pattern[end - 1] == '\t') && !is_escaped(pattern, end - 1)) {
    --end;
  }
  return pattern.substr(0, end);
}

bool has_separator(const GlobSyntax& syntax) {
  return std::any_of(syntax.tokens.begin(), syntax.tokens.end(), [](const GlobToken& token) {
    return token.kind == GlobToken::Kind::AnySegments ||
           (token.kind == GlobToken::Kind::Literal && token.character == '/');
  });
}

}  // namespace

std::expected<GitignoreGlob, std::string> GitignoreGlob::compile(std::string_view pattern) {
  std::string_view line = without_trailing_blanks(pattern);
  GitignoreGlob glob;
  // An empty, blank or comment line compiles to a glob with no program; "\#" starts with "\", so
  // it is parsed as a pattern.
  if (line.empty() || line.front() == '#') return glob;

  bool selects = true;
  if (line.front() == '!') {
    line.remove_prefix(1);
    selects = false;
  }
  if (!line.empty() && line.back() == '/' && !is_escaped(line, line.size() - 1)) {
    line.remove_suffix(1);
    selects = false;
  }
  if (line == "*") line = "/*";
  bool anchored = !line.empty() && line.front() == '/';
  if (anchored) line.remove_prefix(1);

  // Exclusions and directory-only patterns are still parsed so their syntax errors are reported,
  // but no program is built for them.
  auto syntax = parse_glob(line);
  if (!syntax) return std::unexpected(std::move(syntax.error()));
  if (selects) {
    // Only an unanchored pattern with no "/" matches a file name at any depth, e.g. "*.log"
    // matches "a/b/x.log".
    bool any_depth = !anchored && !has_separator(*syntax);
    glob.program_.emplace(
        *syntax, GlobProgramOptions{.wildcards_cross_separator = false, .match_at_any_depth = any_depth});
  }
  return glob;
}

}  // namespace kiv::registry
