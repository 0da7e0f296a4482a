// Policy evaluation: the boolean-context check, expansion, evaluation and violations.
#include "policy/evaluation/evaluate_policy.h"

#include <nlohmann/json.hpp>

#include "policy/evaluation/evaluators.h"
#include "policy/expansion/expander.h"
#include "policy/expression_walk.h"
#include "util/echo.h"

namespace kiv::policy {
namespace {

// Whether the child in `slot` of `parent` stands where a truth value is needed.
bool child_in_boolean_context(const Expression& parent, ChildSlot slot) {
  // Only the operands of And/Or, the operand of Not, a quantifier's condition, and a group_by's
  // filter or condition need truth values. Comparison operands do not, which is why COUNT(...) > 0
  // passes.
  switch (parent.kind()) {
    case ExpressionKind::Binary: {
      const BinaryOp op = parent.as<Expression::Binary>().op;
      return op == BinaryOp::And || op == BinaryOp::Or;
    }
    case ExpressionKind::Unary:
      return parent.as<Expression::Unary>().op == UnaryOp::Not;
    case ExpressionKind::Quantifier:
      return slot == ChildSlot::Condition;
    case ExpressionKind::GroupBy:
      return slot == ChildSlot::Filter || slot == ChildSlot::Condition;
    default:
      return false;
  }
}

bool is_aggregate(const Expression& node) {
  return node.kind() == ExpressionKind::Aggregation ||
         node.kind() == ExpressionKind::AggregationComprehension;
}

// Children of other kinds (casts, aggregations, ...) are not inspected.
bool inspects_children(const Expression& node) {
  switch (node.kind()) {
    case ExpressionKind::Binary:
    case ExpressionKind::Unary:
    case ExpressionKind::Quantifier:
    case ExpressionKind::GroupBy:
      return true;
    default:
      return false;
  }
}

Violation violation_of(const Policy& policy, std::string message) {
  // Violations of permission policies are reported as Info; violations of every other modality are
  // reported as Error.
  const Severity severity = policy.modality == Modality::Permission ? Severity::Info : Severity::Error;
  return Violation{policy.name, std::move(message), severity, util::Json::object()};
}

}  // namespace

Evaluated<void> check_boolean_context(const Expression& expression, bool in_boolean) {
  constexpr std::string_view kMessage =
      "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)";
  // before_child sees only children, so the root is checked here separately.
  if (in_boolean && is_aggregate(expression)) return evaluation_failure(std::string(kMessage));
  bool failed = false;
  // After the first failure, enter and before_child return false, which stops the walk early.
  struct Visitor {
    bool& failed;
    // Descent continues only through binary, unary, quantifier and group_by nodes. An aggregate
    // under a cast, for instance, is never reached.
    bool enter(const Expression& node) { return !failed && inspects_children(node); }
    bool before_child(const Expression& parent, ChildSlot slot, const Expression& child) {
      if (failed) return false;
      // For example, COUNT(x) AND y fails because the parent is And, while COUNT(x) > 0 passes
      // because GreaterThan is not a boolean context.
      if (is_aggregate(child) && child_in_boolean_context(parent, slot)) failed = true;
      return !failed;
    }
  };
  walk(expression, Visitor{failed});
  if (failed) return evaluation_failure(std::string(kMessage));
  return {};
}

Evaluated<EvaluationResult> evaluate_policy(const Policy& policy, const graph::Graph& graph) {
  const Expression& expression = policy.expression;
  // Nesting and boolean context are checked on the unexpanded expression before expansion runs.
  // Each step returns its error immediately, so later steps never see a rejected expression.
  if (auto nested = check_nesting(expression); !nested) return std::unexpected(std::move(nested.error()));
  if (auto checked = check_boolean_context(expression, true); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  Expander expander(graph, {});
  auto expanded = expander.expand(expression);
  if (!expanded) return std::unexpected(std::move(expanded.error()));

  EvaluationContext context(graph, policy.namespace_name);
  TruthValue outcome = TruthValue::Unknown;
  // The graph decides between two-valued and three-valued logic. Two-valued results are mapped
  // onto True or False, so Unknown can only come from evaluate_truth.
  if (graph.use_three_valued_logic()) {
    auto truth = evaluate_truth(*expanded, context);
    if (!truth) return std::unexpected(std::move(truth.error()));
    outcome = *truth;
  } else {
    auto value = evaluate_boolean(*expanded, context);
    if (!value) return std::unexpected(std::move(value.error()));
    outcome = *value ? TruthValue::True : TruthValue::False;
  }

  EvaluationResult result;
  // Only True sets is_satisfied. False and Unknown each add exactly one violation, and only False
  // sets the tristate flag to false.
  switch (outcome) {
    case TruthValue::True:
      result.is_satisfied = true;
      result.is_satisfied_tristate = true;
      break;
    case TruthValue::False:
      result.is_satisfied_tristate = false;
      result.violations.push_back(
          violation_of(policy, "Policy '" + util::echoed(policy.name) + "' was violated"));
      break;
    case TruthValue::Unknown:
      result.violations.push_back(
          violation_of(policy, "Policy '" + util::echoed(policy.name) + "' evaluation is UNKNOWN (NULL)"));
      break;
  }
  return result;
}

}  // namespace kiv::policy
