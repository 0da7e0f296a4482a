// A compiled glob: a small nondeterministic automaton run over the text in one pass.
//
// Matching keeps the set of live states while it reads the text once, so its cost is
// bounded by (text length) x (program size) whatever the pattern: there is no
// backtracking, and patterns such as "**/**/**/a" stay linear on long paths. The literal
// prefix and suffix that every match must have are compared first, which turns most
// non-matching paths away before the automaton runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/glob_syntax.h"

namespace kiv::registry {

struct GlobProgramOptions {
  // Whether "?", "*" and classes may match "/" ("**" segments always span "/").
  bool wildcards_cross_separator = true;
  // Whether the pattern may match at any depth, as if it began with "**/".
  bool match_at_any_depth = false;
};

class GlobProgram {
 public:
  GlobProgram(const GlobSyntax& syntax, GlobProgramOptions options);

  // Whether the whole of `text` matches.
  bool matches(std::string_view text) const;

 private:
  enum class Op : uint8_t { Literal, Any, AnyButSeparator, Class, Fork, Jump, Match };
  struct Instruction {
    Op op;
    GlobChar value = 0;   // Literal: the character; Class: the class index
    uint32_t first = 0;   // Fork, Jump: target
    uint32_t second = 0;  // Fork: other target
  };

  void compile(const GlobSyntax& syntax);
  void emit_loop(Op op);
  void emit_any_segments();
  void find_literal_ends(const GlobSyntax& syntax);
  bool accepts(const Instruction& instruction, GlobChar character) const;
  void add_state(uint32_t pc, std::vector<uint32_t>& states) const;

  GlobProgramOptions options_;
  std::vector<Instruction> program_;
  std::vector<GlobClass> classes_;
  std::string required_prefix_;
  std::string required_suffix_;
  uint32_t start_pc_ = 0;      // first instruction after the required prefix
  bool literal_only_ = false;  // the pattern is exactly `required_prefix_`
};

}  // namespace kiv::registry
