// Display tokens of the expression enumerations and lookup by name.
#include "policy/operators.h"

#include <span>

namespace kiv::policy {
namespace {

// display_token indexes this array by ordinal, so the order must match BinaryOp's declaration; for
// example, GreaterThanOrEqual, ordinal 6, shows as ">=".
constexpr std::array<std::string_view, 20> kBinaryOpTokens = {
    "AND", "OR", "==",       "!=",          ">",         "<",       ">=",       "<=",     "+",     "-",
    "*",   "/",  "CONTAINS", "STARTS_WITH", "ENDS_WITH", "MATCHES", "HAS_ROLE", "BEFORE", "AFTER", "DURING",
};
// Negate displays as "-", the same token as binary Minus.
constexpr std::array<std::string_view, 2> kUnaryOpTokens = {"NOT", "-"};
constexpr std::array<std::string_view, 5> kAggregateFunctionTokens = {"COUNT", "SUM", "MIN", "MAX", "AVG"};

// Scans linearly and casts the index of the first exact match back to the enum, so the names must
// be in declaration order. An unknown or differently cased name gives nullopt.
template <class Enum>
std::optional<Enum> find_by_name(std::span<const std::string_view> names, std::string_view name) {
  for (size_t index = 0; index < names.size(); ++index) {
    if (names[index] == name) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

}  // namespace

std::string_view display_token(BinaryOp op) {
  return kBinaryOpTokens[ordinal(op)];
}
std::string_view display_token(UnaryOp op) {
  return kUnaryOpTokens[ordinal(op)];
}
std::string_view display_token(AggregateFunction function) {
  return kAggregateFunctionTokens[ordinal(function)];
}
// Quantifiers have no token table of their own; they display as their names.
std::string_view display_token(Quantifier quantifier) {
  return name_of(quantifier);
}

// Matches the JSON names, not the display tokens: "GreaterThan" is found, but ">" is not.
std::optional<BinaryOp> binary_op_from_name(std::string_view name) {
  return find_by_name<BinaryOp>(kBinaryOpNames, name);
}
std::optional<UnaryOp> unary_op_from_name(std::string_view name) {
  return find_by_name<UnaryOp>(kUnaryOpNames, name);
}
std::optional<AggregateFunction> aggregate_function_from_name(std::string_view name) {
  return find_by_name<AggregateFunction>(kAggregateFunctionNames, name);
}
std::optional<Quantifier> quantifier_from_name(std::string_view name) {
  return find_by_name<Quantifier>(kQuantifierNames, name);
}

}  // namespace kiv::policy
