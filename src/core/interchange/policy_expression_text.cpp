// Parsing one policy expression text with the expression rule and the tree builder.
#include "interchange/policy_expression_text.h"

#include "parser/builder/builder.h"
#include "parser/parse_source.h"
#include "util/echo.h"

namespace kiv::interchange {
namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<policy::Expression, parser::ParseError> parse_policy_expression(std::string_view text) {
  auto tree = parser::parse_expression(text);
  if (!tree) return std::unexpected(parser::ParseError::grammar("Parse error: " + tree.error().to_string()));
  // The expression rule yields exactly one top-level expression node, so the cases of no
  // expression or several cannot arise; only text after it remains to be checked.
  const std::string_view rest = trim_white_space(text.substr(tree->root().end()));
  if (!rest.empty()) {
    return std::unexpected(
        parser::ParseError::grammar("Trailing input after expression: '" + util::echoed(rest) + "'"));
  }
  return parser::build_expression_tree(*tree);
}

}  // namespace kiv::interchange
