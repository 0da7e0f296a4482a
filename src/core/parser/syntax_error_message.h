// The message of a grammar mismatch, from the rules expected and unexpected at the furthest
// failure: "unexpected {U}; expected {E}", "unexpected {U}", "expected {E}" or "unknown
// parsing error", each list written "a", "a or b", or "a, b, or c".
#pragma once

#include <string>
#include <vector>

#include "parser/rule.h"

namespace kiv::parser {

std::string syntax_error_message(const std::vector<Rule>& expected, const std::vector<Rule>& unexpected);

}  // namespace kiv::parser
