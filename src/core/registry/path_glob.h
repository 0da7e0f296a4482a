// The glob dialect of single-path lookups (namespace_for).
//
// A pattern is matched against the whole root-relative path, "/"-separated and
// case-sensitive, with the syntax of glob_syntax.h. In this dialect "?", "*" and classes
// also match "/" (so "*.kiv" claims files at any depth); "**" segments add only the
// forms that span zero segments ("a/**/b" matches "a/b").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "registry/glob_program.h"

namespace kiv::registry {

class PathGlob {
 public:
  // The compiled pattern, or the reason it does not compile.
  static std::expected<PathGlob, std::string> compile(std::string_view pattern);

  bool matches(std::string_view path) const { return program_.matches(path); }

 private:
  explicit PathGlob(GlobProgram program) : program_(std::move(program)) {}

  GlobProgram program_;
};

// The length in bytes of the pattern's literal prefix: the bytes before the first "*",
// "?", "[", "]", "{", "}" or "\", or the whole pattern if it has none.
size_t literal_prefix_length(std::string_view pattern);

}  // namespace kiv::registry
