// Evaluating expanded expressions to run-time values, reading values as numbers, and
// comparing numbers with units.
#pragma once

#include <optional>
#include <string>

#include "policy/evaluation/evaluation_context.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expansion/expanded.h"
#include "policy/expression.h"
#include "util/decimal.h"
#include "util/json.h"

namespace kiv::policy {

// A numeric operand: a decimal with an optional unit.
struct NumericValue {
  util::Decimal value;
  std::optional<std::string> unit;
};

// Literals, quantity, time and interval literals, member accesses (entities, then
// resources, by name), casts and aggregations have values; anything else is the error
// "Expected a runtime-resolvable expression (literal, member access, or aggregation)".
Evaluated<util::Json> evaluate_value(const ExpandedNode& node, EvaluationContext& context);
Evaluated<util::Json> evaluate_value(const Expression& node, EvaluationContext& context);

// Numbers, decimal texts and quantity objects are numeric (nullopt: not numeric).
Evaluated<std::optional<NumericValue>> as_number(const util::Json& value);

// Brings two numeric values to one unit: both unitless or of the same unit stay as they
// are; different units convert the right value into the left unit. False when they
// cannot be compared (one unit missing, unknown units, failed conversion); an error only
// for a poisoned unit registry.
Evaluated<bool> align_units(const NumericValue& left, NumericValue& right);

// The two-valued >, <, >=, <= with their errors.
Evaluated<bool> compare_ordered(BinaryOp op, const ExpandedNode& left, const ExpandedNode& right,
                                EvaluationContext& context);

// Whether `op` (one of the four orderings) holds between two decimals.
bool ordering_holds(BinaryOp op, const util::Decimal& left, const util::Decimal& right);

}  // namespace kiv::policy
