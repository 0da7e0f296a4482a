// The rendering is the shared expression text writer with the display spellings.
#include "policy/render.h"

#include "policy/expression_text.h"

namespace kiv::policy {
namespace {

// Only these spellings set rendering apart from other uses of append_expression_text: display
// tokens instead of JSON names, plus keywords such as " WHERE " for filters and " OVER LAST " for
// windows.
const ExpressionSpelling kDisplaySpelling = {
    .binary = [](BinaryOp op) { return display_token(op); },
    .unary = [](UnaryOp op) { return display_token(op); },
    .aggregate = [](AggregateFunction function) { return display_token(function); },
    .quantifier = [](Quantifier quantifier) { return display_token(quantifier); },
    .quantifier_open = "(",
    .quantifier_condition = ": ",
    .filter_keyword = " WHERE ",
    .window_keyword = " OVER LAST ",
    .target_unit_keyword = " AS ",
};

}  // namespace

// Appends without clearing out, so a rendering can be embedded in a longer message.
void append_rendering(std::string& out, const Expression& expression) {
  append_expression_text(out, expression, kDisplaySpelling);
}

std::string render(const Expression& expression) {
  std::string out;
  append_rendering(out, expression);
  return out;
}

}  // namespace kiv::policy
