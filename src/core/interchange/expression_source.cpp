// The source form is the shared expression text writer (policy/expression_text.h) with the
// grammar's spellings.
#include "interchange/expression_source.h"

#include <array>

#include "policy/expression_text.h"

namespace kiv::interchange {
namespace {

// By BinaryOp ordinal.
constexpr std::array<std::string_view, 20> kBinaryWords = {
    "and", "or", "=",        "!=",         ">",        "<",       ">=",       "<=",     "+",     "-",
    "*",   "/",  "contains", "startswith", "endswith", "matches", "has_role", "before", "after", "during"};
// This ties the table's length to BinaryOp's last enumerator, During. Adding an operator after
// During without a word fails to compile. A word out of place would still compile, so the order
// must follow the enum's ordinals.
static_assert(kBinaryWords.size() == static_cast<size_t>(policy::BinaryOp::During) + 1);

// Only the three SourceFormOptions switches vary. Every other spelling is fixed, including the ":
// (" that puts a quantifier's condition in parentheses and the quoting of units.
policy::ExpressionSpelling source_spelling(SourceFormOptions options) {
  return {
      .binary = [](policy::BinaryOp op) { return source_word(op); },
      .unary = [](policy::UnaryOp op) { return std::string_view(op == policy::UnaryOp::Not ? "not" : "-"); },
      .aggregate = [](policy::AggregateFunction function) { return source_word(function); },
      .quantifier = [](policy::Quantifier quantifier) { return source_word(quantifier); },
      .quantifier_open = " ",
      .quantifier_condition = ": (",
      .filter_keyword = " where ",
      .window_keyword = " over last ",
      .target_unit_keyword = " as ",
      .quote_units = true,
      // As the export has always written it.
      .spaced_field_close = true,
      .numbers_without_exponent = options.numbers_without_exponent,
      .parenthesize_ambiguous_operands = options.parenthesize_ambiguous_operands,
      // Texts with a quote or a backslash must read back as themselves.
      .escape_quoted_texts = true,
      .flatten_left_chains = options.flatten_left_chains,
  };
}

}  // namespace

std::string_view source_word(policy::BinaryOp op) {
  // Precondition: `op` is a valid enumerator. Its ordinal indexes kBinaryWords, so
  // BinaryOp::Eq-like ordinals map straight to their word, for example ordinal 2 to "=".
  return kBinaryWords[static_cast<size_t>(op)];
}

std::string_view source_word(policy::AggregateFunction function) {
  // Indexed by the AggregateFunction ordinal. Unlike kBinaryWords, no static_assert checks this
  // table against the enum, so its order must be kept in step by hand.
  constexpr std::array<std::string_view, 5> kWords = {"count", "sum", "min", "max", "avg"};
  return kWords[static_cast<size_t>(function)];
}

std::string_view source_word(policy::Quantifier quantifier) {
  // Indexed by the Quantifier ordinal, with the same unchecked coupling to the enum's order.
  constexpr std::array<std::string_view, 3> kWords = {"forall", "exists", "exists_unique"};
  return kWords[static_cast<size_t>(quantifier)];
}

void append_source_form(std::string& out, const policy::Expression& expression, SourceFormOptions options) {
  // Appends to `out` and leaves whatever it already holds in place.
  policy::append_expression_text(out, expression, source_spelling(options));
}

std::string source_form(const policy::Expression& expression, SourceFormOptions options) {
  // Starts from an empty string, so the result is exactly the expression's text.
  std::string out;
  append_source_form(out, expression, options);
  return out;
}

}  // namespace kiv::interchange
