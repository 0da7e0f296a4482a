// The syntax-tree builder: the parse tree of a whole file into its `Ast`, decoding literals,
// converting numbers and durations and building expression trees on the way. The first
// problem stops the build and is returned as a ParseError (GrammarError, InvalidExpression
// or InvalidQuantity); no partial tree is returned.
#pragma once

#include <expected>

#include "parser/ast/ast.h"
#include "parser/parse_error.h"
#include "parser/parse_tree.h"
#include "policy/expression.h"

namespace kiv::parser {

// `tree` is the parse tree of `program` (parse_program). When a declaration fails to build,
// `failed_declaration` (if given) receives its bytes.
std::expected<Ast, ParseError> build_ast(const ParseTree& tree, ast::ByteSpan* failed_declaration = nullptr);

// `tree` is the parse tree of `expression` (parse_expression): the expression tree it holds.
std::expected<policy::Expression, ParseError> build_expression_tree(const ParseTree& tree);

}  // namespace kiv::parser
