// The glob dialect of the tree walk (resolve_files): gitignore-style selection of files.
//
// A pattern is read as one line of a gitignore file and decides, for one file at a time,
// whether the file's own root-relative path is selected (a directory's match does not
// carry over to its contents). The rules, applied in this order:
//
//   - Trailing spaces and tabs are dropped unless escaped with "\".
//   - An empty pattern selects nothing. One beginning with "#" is a comment and one
//     beginning with "!" an exclusion: neither selects anything on its own ("\#" and
//     "\!" stand for a literal first character).
//   - A trailing "/" restricts the pattern to directories, so it selects no files.
//   - "*" on its own is read as "/*": files directly under the root only.
//   - A leading "/" anchors the pattern at the root; so does a "/" anywhere else. A
//     pattern without "/" matches a file name at any depth.
//   - "*", "?" and classes never match "/"; "**" segments span directories ("**/a",
//     "a/**/b", and a trailing "/**" for everything below).
//
// The syntax is that of glob_syntax.h, so braces work here as in single-path lookups.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "registry/glob_program.h"

namespace kiv::registry {

class GitignoreGlob {
 public:
  // The compiled pattern, or the reason it does not compile. Exclusions and
  // directory-only patterns are checked too, though they never select a file.
  static std::expected<GitignoreGlob, std::string> compile(std::string_view pattern);

  // False for comments, exclusions, directory-only and empty patterns.
  bool selects_files() const { return program_.has_value(); }
  // Whether the file at `relative_path` ("/"-separated, no leading "/") is selected.
  bool matches(std::string_view relative_path) const {
    return program_.has_value() && program_->matches(relative_path);
  }

 private:
  GitignoreGlob() = default;

  std::optional<GlobProgram> program_;
};

}  // namespace kiv::registry
