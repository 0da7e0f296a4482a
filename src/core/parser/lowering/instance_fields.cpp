// Instance field expressions to JSON values.
#include "parser/lowering/instance_fields.h"

#include <string_view>

namespace kiv::parser::lowering {
namespace {

using policy::Expression;

// The spelling of an expression kind in the unsupported-expression error.
std::string_view unsupported_kind_name(policy::ExpressionKind kind) {
  // Only the kinds listed get their own spelling. Every other kind falls to "expression",
  // including the kinds that field_value accepts, which never reach this function.
  switch (kind) {
    case policy::ExpressionKind::IntervalLiteral:
      return "interval_literal";
    case policy::ExpressionKind::GroupBy:
      return "group_by";
    case policy::ExpressionKind::Binary:
      return "binary";
    case policy::ExpressionKind::Unary:
      return "unary";
    case policy::ExpressionKind::Cast:
      return "cast";
    case policy::ExpressionKind::Quantifier:
      return "quantifier";
    case policy::ExpressionKind::MemberAccess:
      return "member_access";
    case policy::ExpressionKind::Aggregation:
      return "aggregation";
    case policy::ExpressionKind::AggregationComprehension:
      return "aggregation_comprehension";
    default:
      return "expression";
  }
}

// Tries each accepted alternative in turn, and the first match gives the value. For example, a
// quantity with unit "kg" becomes {"value": <its value's to_string text>, "unit": "kg"}, while a
// variable gives just its name as a JSON string.
std::expected<util::Json, ParseError> field_value(const Expression& expression) {
  if (const auto* literal = expression.get_if<Expression::Literal>()) return literal->value;
  if (const auto* quantity = expression.get_if<Expression::QuantityLiteral>()) {
    util::Json value = util::Json::object();
    value["value"] = quantity->value.to_string();
    value["unit"] = quantity->unit;
    return value;
  }
  if (const auto* time = expression.get_if<Expression::TimeLiteral>()) return util::Json(time->timestamp);
  if (const auto* variable = expression.get_if<Expression::Variable>()) return util::Json(variable->name);
  // The error carries only the kind's spelling and no position; the caller's walk supplies the
  // declaration span.
  return std::unexpected(
      ParseError(UnsupportedExpression{std::string(unsupported_kind_name(expression.kind())), std::nullopt}));
}

}  // namespace

// Stops at the first field that cannot be converted. That field's error is returned and the values
// collected so far are discarded, so a caller gets either every field or none.
std::expected<graph::AttributeMap, ParseError> instance_field_values(const ast::FieldMap& fields) {
  graph::AttributeMap values;
  for (const auto& [name, expression] : fields) {
    auto value = field_value(expression);
    if (!value) return std::unexpected(std::move(value.error()));
    graph::set_attribute(values, name, std::move(*value));
  }
  return values;
}

}  // namespace kiv::parser::lowering
