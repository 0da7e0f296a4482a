// libFuzzer harness for the source reader, from text to graph: parse, build the syntax
// tree, write its JSON form and lower it into a graph. Any bytes go in; either a result or
// an error comes out of every step. It checks the invariants a caller relies on: a tree
// spans the text, children lie inside their parent in source order, and every parse error
// displays as a syntax error with a position inside the text. It also checks that the fast
// build mode, which skips alternatives by their first bytes, accepts exactly what the
// exact diagnose mode accepts, and that the one-call entry (parse_source) agrees with the
// steps taken one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "graph/units/unit_registry.h"
#include "parser/ast/ast_json.h"
#include "parser/builder/builder.h"
#include "parser/grammar/match.h"
#include "parser/lowering/lower.h"
#include "parser/parse_source.h"
#include "parser/positions.h"
#include "policy/render.h"

namespace {

// The syntax-tree JSON of a long flat chain grows large; inputs past this are still
// built and lowered, only their JSON text is refused (with an error, not a crash).
constexpr size_t kMaxAstJsonBytes = size_t{16} << 20;

void check(bool condition) {
  KIV_FUZZ_CHECK(condition);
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

// Build, JSON and lowering of an accepted program. Lowering uses a registry of its own so
// the units one input declares do not change how the next one lowers.
void check_program_steps(std::string_view text, const kiv::parser::ParseTree& tree) {
  auto ast = kiv::parser::build_ast(tree);
  auto direct = kiv::parser::parse_source(text);
  check(direct.has_value() == ast.has_value());
  if (!ast) {
    check(direct.error() == ast.error());
    check(!ast.error().to_string().empty());
    return;
  }
  auto json = kiv::parser::ast_to_json(*ast, kMaxAstJsonBytes);
  if (json) {
    check(!json->empty() && json->front() == '{' && json->back() == '}');
    auto direct_json = kiv::parser::ast_to_json(*direct, kMaxAstJsonBytes);
    check(direct_json && *direct_json == *json);
  }
  kiv::graph::UnitRegistry registry;
  auto graph = kiv::parser::lower(*ast, registry);
  if (!graph) check(!graph.error().to_string().empty());
}

void check_expression_steps(const kiv::parser::ParseTree& tree) {
  auto expression = kiv::parser::build_expression_tree(tree);
  if (expression) {
    check(!kiv::policy::render(*expression).empty());
  } else {
    check(!expression.error().to_string().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kiv::fuzz::as_text(data, size);
  auto program = kiv::parser::parse_program(text);
  check_result(text, program, true);
  check_modes_agree(text, program, kiv::parser::grammar::StartRule::Program);
  if (program) check_program_steps(text, *program);
  auto expression = kiv::parser::parse_expression(text);
  check_result(text, expression, false);
  check_modes_agree(text, expression, kiv::parser::grammar::StartRule::Expression);
  if (expression) check_expression_steps(*expression);
  return 0;
}
