// The four small enumerations of expression trees: binary and unary operators, aggregate
// functions and quantifiers. Each member has an ordinal (its declaration position, used
// by hashing and by the Python enumeration classes), a name (the JSON spelling, equal to
// the member name) and a display token (used when a tree is rendered as text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::policy {

enum class BinaryOp : uint8_t {
  And,
  Or,
  Equal,
  NotEqual,
  GreaterThan,
  LessThan,
  GreaterThanOrEqual,
  LessThanOrEqual,
  Plus,
  Minus,
  Multiply,
  Divide,
  Contains,
  StartsWith,
  EndsWith,
  Matches,
  HasRole,
  Before,
  After,
  During,
};

enum class UnaryOp : uint8_t { Not, Negate };

enum class AggregateFunction : uint8_t { Count, Sum, Min, Max, Avg };

enum class Quantifier : uint8_t { ForAll, Exists, ExistsUnique };

// Names in declaration order; the position of a name is the member's ordinal.
inline constexpr std::array<std::string_view, 20> kBinaryOpNames = {
    "And",
    "Or",
    "Equal",
    "NotEqual",
    "GreaterThan",
    "LessThan",
    "GreaterThanOrEqual",
    "LessThanOrEqual",
    "Plus",
    "Minus",
    "Multiply",
    "Divide",
    "Contains",
    "StartsWith",
    "EndsWith",
    "Matches",
    "HasRole",
    "Before",
    "After",
    "During",
};
inline constexpr std::array<std::string_view, 2> kUnaryOpNames = {"Not", "Negate"};
inline constexpr std::array<std::string_view, 5> kAggregateFunctionNames = {"Count", "Sum", "Min", "Max",
                                                                            "Avg"};
inline constexpr std::array<std::string_view, 3> kQuantifierNames = {"ForAll", "Exists", "ExistsUnique"};

constexpr size_t ordinal(BinaryOp op) {
  return static_cast<size_t>(op);
}
constexpr size_t ordinal(UnaryOp op) {
  return static_cast<size_t>(op);
}
constexpr size_t ordinal(AggregateFunction function) {
  return static_cast<size_t>(function);
}
constexpr size_t ordinal(Quantifier quantifier) {
  return static_cast<size_t>(quantifier);
}

constexpr std::string_view name_of(BinaryOp op) {
  return kBinaryOpNames[ordinal(op)];
}
constexpr std::string_view name_of(UnaryOp op) {
  return kUnaryOpNames[ordinal(op)];
}
constexpr std::string_view name_of(AggregateFunction function) {
  return kAggregateFunctionNames[ordinal(function)];
}
constexpr std::string_view name_of(Quantifier quantifier) {
  return kQuantifierNames[ordinal(quantifier)];
}

// Display tokens: "AND", ">=", "STARTS_WITH"; "NOT" and "-"; "COUNT", "SUM"; quantifiers
// display as their names.
std::string_view display_token(BinaryOp op);
std::string_view display_token(UnaryOp op);
std::string_view display_token(AggregateFunction function);
std::string_view display_token(Quantifier quantifier);

// The member with this exact (case-sensitive) name.
std::optional<BinaryOp> binary_op_from_name(std::string_view name);
std::optional<UnaryOp> unary_op_from_name(std::string_view name);
std::optional<AggregateFunction> aggregate_function_from_name(std::string_view name);
std::optional<Quantifier> quantifier_from_name(std::string_view name);

}  // namespace kiv::policy
