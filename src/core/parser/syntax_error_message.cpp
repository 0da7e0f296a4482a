// Rendering of the expected/unexpected rule lists of a syntax error.
#include "parser/syntax_error_message.h"

namespace kiv::parser {

namespace {

std::string enumerate(const std::vector<Rule>& rules) {
  std::string text;
  // Exactly two names are joined by " or " with no comma, giving "a or b".
  if (rules.size() == 2) {
    text.append(rule_name(rules[0])).append(" or ").append(rule_name(rules[1]));
    return text;
  }
  // A single name is written alone, and an empty list yields "".
  for (size_t i = 0; i < rules.size(); ++i) {
    // Three or more names get a serial comma before the last, so [a, b, c] gives "a, b, or c".
    if (i > 0) text += i + 1 == rules.size() ? ", or " : ", ";
    text.append(rule_name(rules[i]));
  }
  return text;
}

}  // namespace

std::string syntax_error_message(const std::vector<Rule>& expected, const std::vector<Rule>& unexpected) {
  // The unexpected list is written first when both lists are present.
  if (!unexpected.empty() && !expected.empty()) {
    return "unexpected " + enumerate(unexpected) + "; expected " + enumerate(expected);
  }
  if (!unexpected.empty()) return "unexpected " + enumerate(unexpected);
  if (!expected.empty()) return "expected " + enumerate(expected);
  return "unknown parsing error";
}

}  // namespace kiv::parser
