// One depth-first writer behind both text forms of an expression tree: the rendering shown
// to users (policy/render.h) and the source form the grammar reads back
// (interchange/expression_source.h). The two differ only in how they spell things, which
// an ExpressionSpelling describes. Works on trees of any depth.
#pragma once

#include <string>
#include <string_view>

#include "policy/expression.h"
#include "policy/operators.h"

namespace kiv::policy {

struct ExpressionSpelling {
  std::string_view (*binary)(BinaryOp);
  std::string_view (*unary)(UnaryOp);  // followed by a space
  std::string_view (*aggregate)(AggregateFunction);
  std::string_view (*quantifier)(Quantifier);
  std::string_view quantifier_open;       // between the quantifier word and its variable
  std::string_view quantifier_condition;  // between a quantifier's collection and condition
  std::string_view filter_keyword;        // before an aggregation's or a group's filter
  std::string_view window_keyword;        // before a window's duration
  std::string_view target_unit_keyword;   // before a comprehension's target unit
  bool quote_units = false;               // quantity units between double quotes
  // An aggregation over a field without a filter closes with " )" instead of ")".
  bool spaced_field_close = false;
  // Floating-point literals whose JSON text needs an exponent ("1e20") are written in plain
  // digits instead.
  bool numbers_without_exponent = false;
  // Operands that the grammar would otherwise read differently are put in parentheses: a
  // `not` under a comparison, arithmetic or a minus sign, and a `not`, a minus sign or a
  // cast under a cast.
  bool parenthesize_ambiguous_operands = false;
  // Quoted texts (units, timestamps, interval ends, cast types, window units) are written
  // with the string escapes the grammar reads ("\"", "\\", "\n", "\r", "\t").
  bool escape_quoted_texts = false;
  // A binary node whose left operand is a binary node of the same grammar level (`and`,
  // `or`, `+ -`, `* /`) writes that operand without its own parentheses: the grammar folds
  // `a and b and c` to the left, so the text reads back to the same tree while nesting no
  // deeper than the source did.
  bool flatten_left_chains = false;
};

// `text` between double quotes with the grammar's string escapes.
void append_escaped_quoted(std::string& out, std::string_view text);

void append_expression_text(std::string& out, const Expression& expression,
                            const ExpressionSpelling& spelling);

}  // namespace kiv::policy
