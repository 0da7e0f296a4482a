// Compiling glob tokens into an automaton, and running it.
#include "registry/glob_program.h"

#include <algorithm>

namespace kiv::registry {

namespace {

// The state sets of one matching run, kept per thread so that matching a pattern
// against many paths allocates only when a longer program is first seen.
struct MatchScratch {
  std::vector<uint32_t> current;
  std::vector<uint32_t> next;
  std::vector<uint32_t> pending;
  std::vector<uint32_t> seen;  // generation at which each pc was last added
  uint32_t generation = 0;

  // seen only grows, so it keeps fitting the largest program matched on this thread; current and
  // next start empty.
  void prepare(size_t program_size) {
    if (seen.size() < program_size) seen.assign(program_size, 0);
    current.clear();
    next.clear();
    new_generation();
  }

  void new_generation() {
    // Bumping the generation empties seen without touching it; only when the counter wraps to 0 is
    // the array cleared, so stale entries cannot equal a reused generation.
    if (++generation == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      generation = 1;
    }
  }
};

MatchScratch& scratch() {
  // Each thread has its own sets, so matches on different threads do not share them.
  thread_local MatchScratch instance;
  return instance;
}

}  // namespace

GlobProgram::GlobProgram(const GlobSyntax& syntax, GlobProgramOptions options)
    : options_(options), classes_(syntax.classes) {
  find_literal_ends(syntax);
  compile(syntax);
}

void GlobProgram::find_literal_ends(const GlobSyntax& syntax) {
  const auto& tokens = syntax.tokens;
  auto is_literal = [](const GlobToken& token) { return token.kind == GlobToken::Kind::Literal; };
  size_t leading = 0;
  while (leading < tokens.size() && is_literal(tokens[leading])) ++leading;
  size_t trailing = 0;
  while (trailing < tokens.size() && is_literal(tokens[tokens.size() - 1 - trailing])) ++trailing;

  // A pattern made only of literals and not matched at any depth needs no automaton: matches
  // compares the whole text.
  if (leading == tokens.size() && !options_.match_at_any_depth) {
    literal_only_ = true;
    trailing = 0;
  }
  // At any depth the match may begin at any segment, so there is no fixed prefix; e.g. "a.txt" at
  // any depth keeps only the suffix "a.txt".
  if (options_.match_at_any_depth) leading = 0;
  if (leading == tokens.size()) trailing = 0;  // prefix and suffix must not overlap
  for (size_t i = 0; i < leading; ++i) append_glob_char(required_prefix_, tokens[i].character);
  for (size_t i = tokens.size() - trailing; i < tokens.size(); ++i) {
    append_glob_char(required_suffix_, tokens[i].character);
  }
  // Without any-depth, each leading literal token compiled to one instruction at the same index,
  // so starting at `leading` skips what the prefix check compared; suffix literals still run.
  start_pc_ = static_cast<uint32_t>(leading);
}

void GlobProgram::compile(const GlobSyntax& syntax) {
  const Op any = options_.wildcards_cross_separator ? Op::Any : Op::AnyButSeparator;
  struct Group {
    uint32_t fork_pc;             // the fork in front of the latest alternative
    std::vector<uint32_t> jumps;  // the jumps at the end of earlier alternatives
  };
  std::vector<Group> groups;
  if (options_.match_at_any_depth) emit_any_segments();
  for (const GlobToken& token : syntax.tokens) {
    auto pc = static_cast<uint32_t>(program_.size());
    switch (token.kind) {
      case GlobToken::Kind::Literal:
        program_.push_back({Op::Literal, token.character});
        break;
      case GlobToken::Kind::AnyChar:
        program_.push_back({any});
        break;
      case GlobToken::Kind::Star:
        emit_loop(any);
        break;
      case GlobToken::Kind::AnySegments:
        emit_any_segments();
        break;
      case GlobToken::Kind::AnyRun:
        // A trailing "**" reads any character, "/" included, whatever the option says.
        emit_loop(Op::Any);
        break;
      case GlobToken::Kind::Class:
        program_.push_back({Op::Class, static_cast<GlobChar>(token.class_index)});
        break;
      // Group encoding for "{a,b}": 0 Fork(1,3), 1 'a', 2 Jump(5), 3 Fork(4,4), 4 'b', then 5
      // continues; fork and jump targets are patched as later separators and the close are read.
      case GlobToken::Kind::GroupOpen:
        groups.push_back(Group{pc, {}});
        program_.push_back({Op::Fork, 0, pc + 1, 0});
        break;
      case GlobToken::Kind::GroupSeparator: {
        Group& group = groups.back();
        group.jumps.push_back(pc);
        program_.push_back({Op::Jump});
        program_.push_back({Op::Fork, 0, pc + 2, 0});
        // The previous fork's other branch now leads to this new fork, chaining the alternatives.
        program_[group.fork_pc].second = pc + 1;
        group.fork_pc = pc + 1;
        break;
      }
      case GlobToken::Kind::GroupClose: {
        Group& group = groups.back();
        // The last fork has no further alternative, so both branches go to its own; each earlier
        // jump then lands after the group.
        program_[group.fork_pc].second = program_[group.fork_pc].first;  // the last alternative
        for (uint32_t jump : group.jumps) program_[jump].first = pc;
        groups.pop_back();
        break;
      }
    }
  }
  program_.push_back({Op::Match});
}

// Any run of characters accepted by `op`.
void GlobProgram::emit_loop(Op op) {
  auto pc = static_cast<uint32_t>(program_.size());
  // Fork either reads one more character at pc+1 and jumps back, or leaves at pc+3; zero
  // characters are allowed.
  program_.push_back({Op::Fork, 0, pc + 1, pc + 3});
  program_.push_back({op});
  program_.push_back({Op::Jump, 0, pc});
}

// Nothing, or any text followed by "/".
void GlobProgram::emit_any_segments() {
  auto pc = static_cast<uint32_t>(program_.size());
  // Skipping to pc+5 matches nothing; otherwise the inner loop reads any characters, "/" included,
  // then must read a "/", so "a/b/" is one match of it.
  program_.push_back({Op::Fork, 0, pc + 1, pc + 5});
  program_.push_back({Op::Fork, 0, pc + 2, pc + 4});
  program_.push_back({Op::Any});
  program_.push_back({Op::Jump, 0, pc + 1});
  program_.push_back({Op::Literal, '/'});
}

bool GlobProgram::accepts(const Instruction& instruction, GlobChar character) const {
  switch (instruction.op) {
    case Op::Literal:
      return instruction.value == character;
    case Op::Any:
      return true;
    case Op::AnyButSeparator:
      return character != '/';
    case Op::Class:
      return (options_.wildcards_cross_separator || character != '/') &&
             classes_[static_cast<size_t>(instruction.value)].contains(character);
    // Fork, Jump and Match read no character, so a Match state dies if text remains.
    default:
      return false;
  }
}

// Adds `pc` and everything reachable from it without reading a character; only states
// that read a character (or Match) are kept in `states`.
void GlobProgram::add_state(uint32_t pc, std::vector<uint32_t>& states) const {
  MatchScratch& work = scratch();
  work.pending.clear();
  work.pending.push_back(pc);
  while (!work.pending.empty()) {
    uint32_t at = work.pending.back();
    work.pending.pop_back();
    // seen is shared by every add_state call of one step, so each pc enters a step's set once and
    // a Jump back to a seen pc ends there.
    if (work.seen[at] == work.generation) continue;
    work.seen[at] = work.generation;
    const Instruction& instruction = program_[at];
    if (instruction.op == Op::Jump) {
      work.pending.push_back(instruction.first);
    } else if (instruction.op == Op::Fork) {
      work.pending.push_back(instruction.second);
      work.pending.push_back(instruction.first);
    } else {
      states.push_back(at);
    }
  }
}

bool GlobProgram::matches(std::string_view text) const {
  if (literal_only_) return text == required_prefix_;
  // Prefix and suffix must fit without overlapping: "ab*ba" needs at least 4 bytes, so "aba" fails
  // here though it starts with "ab" and ends with "ba".
  if (text.size() < required_prefix_.size() + required_suffix_.size() ||
      !text.starts_with(required_prefix_) || !text.ends_with(required_suffix_)) {
    return false;
  }
  MatchScratch& work = scratch();
  work.prepare(program_.size());
  add_state(start_pc_, work.current);
  size_t offset = required_prefix_.size();
  while (offset < text.size()) {
    GlobChar character = next_glob_char(text, offset);
    work.new_generation();
    work.next.clear();
    for (uint32_t pc : work.current) {
      if (accepts(program_[pc], character)) add_state(pc + 1, work.next);
    }
    std::swap(work.current, work.next);
    // No live state is left to reach Match, so the rest of the text is not read.
    if (work.current.empty()) return false;
  }
  return std::any_of(work.current.begin(), work.current.end(),
                     [&](uint32_t pc) { return program_[pc].op == Op::Match; });
}

}  // namespace kiv::registry
