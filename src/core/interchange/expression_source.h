// The source form of an expression: text that spells operators, keywords, quantities and
// casts as the expression grammar reads them, so that the text parses back to the same
// tree. CALM export writes it under "kiv:expression" (and CALM import parses it again);
// the formatter prints policy, metric and instance-field expressions with it.
//
// It differs from the canonical rendering shown to users (policy/render.h), through the
// same writer (policy/expression_text.h) with other spellings: `=` instead
// of `==`, lower-case quantifier words with the condition in parentheses, units between
// double quotes, with the grammar's string escapes. Binary nodes are always parenthesised. Literal values are compact JSON,
// so null, arrays and objects have no counterpart in the grammar; an `Aggregation`'s filter
// and a comprehension's target unit are written all the same. Works on trees of any depth.
#pragma once

#include <string>
#include <string_view>

#include "policy/expression.h"
#include "policy/operators.h"

namespace kiv::interchange {

struct SourceFormOptions {
  // Floating-point literals whose JSON text needs an exponent ("1e20") are written in plain
  // digits instead, which the grammar's number token reads back to the same value.
  bool numbers_without_exponent = false;
  // Operands that the grammar would otherwise read differently are put in parentheses: a
  // `not` under a comparison, arithmetic or a minus sign (`(not a) = b`), and a `not`, a
  // minus sign or a cast under a cast (`(- x) as "kg"`).
  bool parenthesize_ambiguous_operands = false;
  // Left-nested chains of one grammar level are written without inner parentheses
  // (`(a and b and c)`), so that the text nests no deeper than the tree's source did.
  bool flatten_left_chains = false;
};

std::string source_form(const policy::Expression& expression, SourceFormOptions options = {});
void append_source_form(std::string& out, const policy::Expression& expression,
                        SourceFormOptions options = {});

// The grammar's spelling of an operator or function ("=", "contains", "exists_unique", ...).
std::string_view source_word(policy::BinaryOp op);
std::string_view source_word(policy::AggregateFunction function);
std::string_view source_word(policy::Quantifier quantifier);

}  // namespace kiv::interchange
