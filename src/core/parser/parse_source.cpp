// The parse entry: input checks, a fast build of the tree, and on failure a second, exact
// match that explains it.
#include "parser/parse_source.h"

#include <fmt/format.h>

#include "parser/builder/builder.h"
#include "parser/grammar/match.h"
#include "parser/peg/utf8.h"
#include "parser/positions.h"
#include "parser/syntax_error_message.h"

namespace kiv::parser {

namespace {

ParseError syntax_error_at(std::string_view source, size_t offset, std::string message) {
  LineColumn position = line_column_at(source, offset);
  return ParseError::syntax(std::move(message), position.line, position.column);
}

ParseError abort_error(std::string_view source, const peg::MatchState& state) {
  if (state.abort == peg::Abort::NestingTooDeep) {
    return syntax_error_at(source, state.abort_position,
                           fmt::format("nesting deeper than {} levels", kMaxNestingDepth));
  }
  return syntax_error_at(
      source, state.abort_position,
      fmt::format("source too large: more than {} parse-tree nodes", peg::NodeBuffer::kMaxNodes));
}

std::optional<ParseError> check_input(std::string_view source) {
  if (source.size() > kMaxSourceBytes) {
    return ParseError::syntax(fmt::format("source text is longer than {} bytes", kMaxSourceBytes), 1, 1);
  }
  size_t invalid = peg::find_invalid_utf8(source);
  if (invalid != std::string_view::npos) return syntax_error_at(source, invalid, "invalid UTF-8 sequence");
  return std::nullopt;
}

// Runs the grammar again in diagnose mode and turns its furthest failure into the error.
ParseError explain_failure(std::string_view source, grammar::StartRule start) {
  peg::MatchState state(source, kMaxNestingDepth);
  grammar::diagnose(start, state);
  if (state.aborted()) return abort_error(source, state);
  const peg::FailureTracker& tracker = state.tracker;
  return syntax_error_at(source, tracker.furthest(),
                         syntax_error_message(tracker.expected(), tracker.unexpected()));
}

std::expected<ParseTree, ParseError> parse(std::string_view source, grammar::StartRule start) {
  if (auto error = check_input(source)) return std::unexpected(std::move(*error));
  peg::MatchState state(source, kMaxNestingDepth);
  // A first guess of the tree's size; pages that stay unused are never touched.
  state.nodes.reserve(64 + source.size() / 2);
  bool matched = grammar::build(start, state);
  if (state.aborted()) return std::unexpected(abort_error(source, state));
  if (!matched) {
    state.nodes = peg::NodeBuffer();  // the partial tree is not needed to explain the failure
    return std::unexpected(explain_failure(source, start));
  }
  state.nodes.shrink_to_fit();
  return ParseTree(source, std::move(state.nodes));
}

}  // namespace

std::expected<ParseTree, ParseError> parse_program(std::string_view source) {
  return parse(source, grammar::StartRule::Program);
}

std::expected<ParseTree, ParseError> parse_expression(std::string_view source) {
  return parse(source, grammar::StartRule::Expression);
}

std::expected<Ast, ParseError> parse_source(std::string_view source, ast::ByteSpan* failed_declaration) {
  auto tree = parse_program(source);
  if (!tree) return std::unexpected(std::move(tree).error());
  return build_ast(*tree, failed_declaration);
}

}  // namespace kiv::parser
