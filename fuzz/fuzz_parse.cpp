// libFuzzer harness for the parse entry: any bytes go in, either a tree or an error comes
// out. It checks the invariants a caller relies on: a tree spans the text, children lie
// inside their parent in source order, and every error displays as a syntax error with a
// position inside the text. It also checks that the fast build mode, which skips
// alternatives by their first bytes, accepts exactly what the exact diagnose mode accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/grammar/match.h"
#include "parser/parse_source.h"
#include "parser/positions.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_subtree(kiv::parser::ParseNode node, size_t& visited) {
  ++visited;
  size_t previous_end = node.start();
  for (kiv::parser::ParseNode child : node.children()) {
    check(child.start() >= previous_end);
    check(child.end() <= node.end());
    check(child.start() <= child.end());
    previous_end = child.end();
    check_subtree(child, visited);
  }
}

void check_result(std::string_view text,
                  const std::expected<kiv::parser::ParseTree, kiv::parser::ParseError>& result,
                  bool whole_text) {
  if (result) {
    kiv::parser::ParseNode root = result->root();
    check(root.start() == 0);
    if (whole_text) check(root.end() == text.size());
    size_t visited = 0;
    check_subtree(root, visited);
    check(visited == result->node_count());
    return;
  }
  const auto* syntax = result.error().as<kiv::parser::SyntaxError>();
  check(syntax != nullptr);
  kiv::parser::LineColumn last = kiv::parser::line_column_at(text, text.size());
  check(syntax->line >= 1 && syntax->line <= last.line);
  check(syntax->column >= 1);
  check(!result.error().to_string().empty());
}

// The diagnose-mode verdict on text the parse entry accepted as input (valid UTF-8).
bool diagnose_accepts(std::string_view text, kiv::parser::grammar::StartRule start) {
  kiv::parser::peg::MatchState state(text, kiv::parser::kMaxNestingDepth);
  bool matched = kiv::parser::grammar::diagnose(start, state);
  return matched && !state.aborted();
}

void check_modes_agree(std::string_view text,
                       const std::expected<kiv::parser::ParseTree, kiv::parser::ParseError>& result,
                       kiv::parser::grammar::StartRule start) {
  if (!result) {
    std::string_view message = result.error().as<kiv::parser::SyntaxError>()->message;
    if (message == "invalid UTF-8 sequence" || message.starts_with("nesting deeper")) return;
  }
  check(diagnose_accepts(text, start) == result.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto program = kiv::parser::parse_program(text);
  check_result(text, program, true);
  check_modes_agree(text, program, kiv::parser::grammar::StartRule::Program);
  auto expression = kiv::parser::parse_expression(text);
  check_result(text, expression, false);
  check_modes_agree(text, expression, kiv::parser::grammar::StartRule::Expression);
  return 0;
}
