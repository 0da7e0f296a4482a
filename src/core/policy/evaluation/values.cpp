// Run-time values: member lookups by name, casts with unit conversion, numeric readings
// and comparisons across units.
#include "policy/evaluation/values.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "graph/units/conversion.h"
#include "graph/units/unit_registry.h"
#include "policy/evaluation/runtime_values.h"
#include "policy/expansion/expander.h"
#include "util/echo.h"

namespace kiv::policy {
namespace {

using util::Decimal;
using util::Json;

// The shared error for any node that is not one value, such as a binary operation or quantifier.
constexpr std::string_view kNotAValue =
    "Expected a runtime-resolvable expression (literal, member access, or aggregation)";

std::string lock_failure(const graph::LockError& error) {
  return "Failed to lock unit registry: " + error.message;
}

// A missing attribute is null, which truth evaluation reads as Unknown.
Json attribute_or_null(const graph::AttributeMap& attributes, std::string_view key) {
  const Json* value = graph::find_attribute(attributes, key);
  return value != nullptr ? *value : Json();
}

// Entities are searched before resources, so a name used by both reads the entity; "id", "name",
// "namespace" (and "unit" for resources) shadow attributes of the same name, and an unknown object
// name gives null.
Json member_value(const graph::Graph& graph, const Expression::MemberAccess& access) {
  if (auto id = graph.find_entity_by_name(access.object)) {
    const graph::Entity& entity = *graph.get_entity(*id);
    if (access.member == "id") return Json(entity.id.to_string());
    if (access.member == "name") return Json(entity.name);
    if (access.member == "namespace") return Json(entity.namespace_name);
    return attribute_or_null(entity.attributes, access.member);
  }
  if (auto id = graph.find_resource_by_name(access.object)) {
    const graph::Resource& resource = *graph.get_resource(*id);
    if (access.member == "id") return Json(resource.id.to_string());
    if (access.member == "name") return Json(resource.name);
    if (access.member == "unit") return resource.unit.to_json();
    return attribute_or_null(resource.attributes, access.member);
  }
  return Json();
}

Evaluated<Json> cast_value(const Expression::Cast& cast, EvaluationContext& context) {
  auto value = evaluate_value(cast.operand, context);
  if (!value) return value;
  auto number = as_number(*value);
  // The operand must read as a number: a JSON number, a decimal text or a quantity object; a text
  // that doesn't parse, or a malformed quantity object, is rejected here.
  if (!number) return evaluation_failure("Invalid cast operand: " + number.error().message);
  if (!*number) {
    return evaluation_failure(fmt::format("Cannot cast non-numeric value {} to {}", util::echoed_json(*value),
                                          util::echo(cast.target_type)));
  }
  const NumericValue& operand = **number;
  auto cast_result =
      graph::UnitRegistry::global().read([&](const graph::UnitTable& table) -> Evaluated<Json> {
        auto target = table.get_unit(cast.target_type);
        if (!target) {
          return evaluation_failure(fmt::format("Unknown target unit '{}': {}", util::echo(cast.target_type),
                                                target.error().message));
        }
        // The target unit is checked first, then a unitless number takes that unit without
        // conversion; e.g. 5 cast to kg gives a quantity with value "5" and unit "kg".
        if (!operand.unit) return quantity_object(operand.value, cast.target_type);
        auto source = table.get_unit(*operand.unit);
        if (!source) {
          return evaluation_failure(
              fmt::format("Unknown unit '{}': {}", util::echo(*operand.unit), source.error().message));
        }
        // Units must share a dimension, so m cast to kg fails here before any conversion is
        // attempted.
        if (!(source->dimension == target->dimension)) {
          return evaluation_failure(
              fmt::format("Cannot cast from '{}' ({}) to '{}' ({})", util::echo(*operand.unit),
                          util::echo(source->dimension.text()), util::echo(cast.target_type),
                          util::echo(target->dimension.text())));
        }
        auto converted = graph::convert(operand.value, *source, *target);
        if (!converted) return evaluation_failure("Unit conversion failed: " + converted.error().message);
        return quantity_object(*converted, cast.target_type);
      });
  if (!cast_result) return evaluation_failure(lock_failure(cast_result.error()));
  return std::move(*cast_result);
}

// A decimal from a JSON string or number: "Expected numeric value, got: {value}" for
// any other value.
std::expected<Decimal, util::DecimalError> read_decimal(const Json& value) {
  // Texts are parsed as decimals, so "12.50" keeps its digits; JSON numbers go through
  // decimal_from_number.
  if (value.is_string()) return Decimal::parse(value.get_ref<const std::string&>());
  if (value.is_number()) return decimal_from_number(value);
  return std::unexpected(util::DecimalError{"Expected numeric value, got: " + util::echoed_json(value)});
}

// Both keys are required; the value may be a decimal text or a JSON number, but the unit must be a
// string.
Evaluated<std::optional<NumericValue>> quantity_number(const Json& object) {
  auto value = object.find("__quantity_value");
  auto unit = object.find("__quantity_unit");
  if (value == object.end() || unit == object.end()) {
    return evaluation_failure("Quantity object must include both __quantity_value and __quantity_unit");
  }
  if (!unit->is_string()) {
    return evaluation_failure("Expected __quantity_unit to be string, got: " + util::echoed_json(*unit));
  }
  auto decimal = read_decimal(*value);
  if (!decimal) return evaluation_failure("Invalid __quantity_value: " + decimal.error().message);
  return NumericValue{*decimal, unit->get<std::string>()};
}

// Reads a value for the two-valued ordering: errors returned, non-numbers an error.
Evaluated<NumericValue> ordered_operand(const ExpandedNode& node, EvaluationContext& context) {
  // Unlike the three-valued ordering, a non-numeric or null value here is an error, and so is a
  // failed evaluation.
  auto value = evaluate_value(node, context);
  if (!value) return std::unexpected(std::move(value.error()));
  auto number = as_number(*value);
  if (!number) return std::unexpected(std::move(number.error()));
  if (!*number) return evaluation_failure("Expected numeric value, got: " + util::echoed_json(*value));
  return std::move(**number);
}

}  // namespace

// Aggregations and comprehensions get a fresh Expander on each call; every kind not listed, such
// as binary operations, gives kNotAValue.
Evaluated<Json> evaluate_value(const Expression& node, EvaluationContext& context) {
  switch (node.kind()) {
    case ExpressionKind::Literal:
      return node.as<Expression::Literal>().value;
    case ExpressionKind::QuantityLiteral: {
      const auto& quantity = node.as<Expression::QuantityLiteral>();
      return quantity_object(quantity.value, quantity.unit);
    }
    case ExpressionKind::TimeLiteral:
      // A time literal travels as its timestamp text, which the temporal tests parse again.
      return Json(node.as<Expression::TimeLiteral>().timestamp);
    case ExpressionKind::IntervalLiteral: {
      const auto& interval = node.as<Expression::IntervalLiteral>();
      return interval_object(interval.start, interval.end);
    }
    case ExpressionKind::MemberAccess:
      return member_value(context.graph(), node.as<Expression::MemberAccess>());
    case ExpressionKind::Cast:
      return cast_value(node.as<Expression::Cast>(), context);
    case ExpressionKind::Aggregation:
      return Expander(context.graph(), {}).aggregate(node.as<Expression::Aggregation>());
    case ExpressionKind::AggregationComprehension:
      return Expander(context.graph(), {}).comprehend(node.as<Expression::AggregationComprehension>());
    default:
      return evaluation_failure(std::string(kNotAValue));
  }
}

Evaluated<Json> evaluate_value(const ExpandedNode& node, EvaluationContext& context) {
  // A folded literal gives its value and an Original node falls back to its expression; chains,
  // binaries and unaries are not values.
  if (const Json* literal = node.literal_value()) return *literal;
  if (node.kind() == ExpandedNode::Kind::Original) return evaluate_value(node.original_node(), context);
  return evaluation_failure(std::string(kNotAValue));
}

// Three outcomes: a number, nullopt when the value isn't numeric at all (boolean, array, null, an
// object without quantity keys), or an error when it looks numeric but doesn't read; e.g. "abc" is
// an error, true is nullopt.
Evaluated<std::optional<NumericValue>> as_number(const Json& value) {
  if (value.is_number()) {
    auto decimal = decimal_from_number(value);
    if (!decimal) return evaluation_failure(decimal.error().message);
    return NumericValue{*decimal, std::nullopt};
  }
  if (value.is_string()) {
    auto decimal = Decimal::parse(value.get_ref<const std::string&>());
    if (!decimal) return evaluation_failure(decimal.error().message);
    return NumericValue{*decimal, std::nullopt};
  }
  // An object with just one of the two quantity keys goes on to quantity_number and fails there
  // rather than counting as non-numeric.
  if (value.is_object() && (value.contains("__quantity_value") || value.contains("__quantity_unit"))) {
    return quantity_number(value);
  }
  return std::optional<NumericValue>();
}

// Only the right value changes: it is converted into the left unit, so callers compare both values
// afterwards; e.g. left 1 km and right 500 m make the right 0.5 and return true.
Evaluated<bool> align_units(const NumericValue& left, NumericValue& right) {
  if (!left.unit && !right.unit) return true;
  if (!left.unit || !right.unit) return false;
  if (*left.unit == *right.unit) return true;
  // Unitless against a quantity, unknown units or a failed conversion all give false rather than
  // an error; only a lock failure is an error.
  auto aligned = graph::UnitRegistry::global().read([&](const graph::UnitTable& table) -> bool {
    auto right_unit = table.get_unit(*right.unit);
    if (!right_unit) return false;
    auto left_unit = table.get_unit(*left.unit);
    if (!left_unit) return false;
    auto converted = graph::convert(right.value, *right_unit, *left_unit);
    if (!converted) return false;
    right.value = *converted;
    return true;
  });
  if (!aligned) return evaluation_failure(lock_failure(aligned.error()));
  return *aligned;
}

// Any operator other than the first three is treated as <=, so only the four ordering operators
// may be passed.
bool ordering_holds(BinaryOp op, const Decimal& left, const Decimal& right) {
  switch (op) {
    case BinaryOp::GreaterThan:
      return left > right;
    case BinaryOp::LessThan:
      return left < right;
    case BinaryOp::GreaterThanOrEqual:
      return left >= right;
    default:
      return left <= right;
  }
}

// Two-valued ordering: the left is read before the right, and unit mismatches are errors rather
// than Unknown; e.g. 3 > 2 kg fails as a unitless value compared with a quantity.
Evaluated<bool> compare_ordered(BinaryOp op, const ExpandedNode& left_node, const ExpandedNode& right_node,
                                EvaluationContext& context) {
  auto left = ordered_operand(left_node, context);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = ordered_operand(right_node, context);
  if (!right) return std::unexpected(std::move(right.error()));
  if (!left->unit && right->unit) {
    return evaluation_failure(
        fmt::format("Cannot compare unitless value to quantity with unit '{}'", util::echo(*right->unit)));
  }
  if (left->unit && !right->unit) {
    return evaluation_failure(
        fmt::format("Cannot compare quantity with unit '{}' to unitless value", util::echo(*left->unit)));
  }
  // Only differing units need conversion; the right value is converted into the left unit, the
  // same direction as align_units.
  if (left->unit && *left->unit != *right->unit) {
    auto converted =
        graph::UnitRegistry::global().read([&](const graph::UnitTable& table) -> Evaluated<Decimal> {
          auto right_unit = table.get_unit(*right->unit);
          if (!right_unit) {
            return evaluation_failure(
                fmt::format("Invalid unit '{}': {}", util::echo(*right->unit), right_unit.error().message));
          }
          auto left_unit = table.get_unit(*left->unit);
          if (!left_unit) {
            return evaluation_failure(
                fmt::format("Invalid unit '{}': {}", util::echo(*left->unit), left_unit.error().message));
          }
          auto value = graph::convert(right->value, *right_unit, *left_unit);
          if (!value) return evaluation_failure("Unit conversion failed: " + value.error().message);
          return *value;
        });
    // The outer error is a lock failure; the inner one comes from a unit lookup or the conversion.
    if (!converted) return evaluation_failure(lock_failure(converted.error()));
    if (!*converted) return std::unexpected(std::move(converted->error()));
    right->value = **converted;
  }
  return ordering_holds(op, left->value, right->value);
}

}  // namespace kiv::policy
