// The parse entry: source text to parse tree or syntax tree, or a positioned SyntaxError.
//
// Beyond the grammar, the entry rejects, each with a SyntaxError at the offending position:
// - text that is not valid UTF-8 ("invalid UTF-8 sequence"), at its first bad byte;
// - text longer than kMaxSourceBytes, at 1:1;
// - nesting deeper than kMaxNestingDepth levels ("nesting deeper than 256 levels"), at the
//   start of the first level too many. A level is an expression nested in another (inside
//   parentheses, an aggregation, a quantifier or a group-by; a top-level expression is
//   level 1), each `not` and each prefix `-` of a chain, and each object literal. The limit
//   keeps recursion, and so the stack, bounded whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "parser/ast/ast.h"
#include "parser/parse_error.h"
#include "parser/parse_tree.h"

namespace kiv::parser {

inline constexpr size_t kMaxNestingDepth = 256;
inline constexpr size_t kMaxSourceBytes = UINT32_MAX;

// Matches the whole text against `program`. The tree's root is the program node.
std::expected<ParseTree, ParseError> parse_program(std::string_view source);

// Matches the `expression` rule at the start of the text, with no whitespace skipped before
// it; text after the expression is left over, not an error: the root expression node's end()
// tells where the match stopped, and callers decide what trailing text means.
std::expected<ParseTree, ParseError> parse_expression(std::string_view source);

// The single entry from source text to syntax tree: matches `program`, then builds the tree
// (parser/builder). The first failure of either step is returned; when the builder fails
// on a declaration, `failed_declaration` (if given) receives its bytes.
std::expected<Ast, ParseError> parse_source(std::string_view source, ast::ByteSpan* failed_declaration = nullptr);

}  // namespace kiv::parser
