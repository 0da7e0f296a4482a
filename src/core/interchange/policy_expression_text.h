// Policy expressions of imported CALM documents: the text under "kiv:expression", read
// with the grammar's expression rule and built into a tree as source files are.
#pragma once

#include <expected>
#include <string_view>

#include "parser/parse_error.h"
#include "policy/expression.h"

namespace kiv::interchange {

// Grammar errors: "Parse error: {syntax error}" when the grammar rejects the text, and
// "Trailing input after expression: '{rest}'" when anything but white space follows the
// expression; the builder's own errors pass through.
std::expected<policy::Expression, parser::ParseError> parse_policy_expression(std::string_view text);

}  // namespace kiv::interchange
