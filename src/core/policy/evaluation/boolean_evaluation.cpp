// Two-valued evaluation of expanded trees.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "policy/evaluation/evaluators.h"
#include "policy/evaluation/operand_tests.h"
#include "policy/evaluation/values.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::policy {
namespace {

using util::Json;

// Both literal nodes and a chain's stray literal report through this message.
std::unexpected<EvaluationError> not_a_boolean_literal(const Json& value) {
  return evaluation_failure("Expected boolean literal, got: " + util::echoed_json(value));
}

// Only literal, cast and member-access originals are handled here; every other kind goes to
// unexpanded_node_error.
Evaluated<bool> original_boolean(const Expression& node, EvaluationContext& context) {
  switch (node.kind()) {
    case ExpressionKind::Literal: {
      const Json& value = node.as<Expression::Literal>().value;
      if (value.is_boolean()) return value.get<bool>();
      return not_a_boolean_literal(value);
    }
    case ExpressionKind::Cast: {
      auto value = evaluate_value(node, context);
      if (!value) return std::unexpected(std::move(value.error()));
      // A cast must yield a boolean; a null result is an error here, unlike a null member.
      if (value->is_boolean()) return value->get<bool>();
      return evaluation_failure("Expected boolean from cast, got: " + util::echoed_json(*value));
    }
    case ExpressionKind::MemberAccess: {
      auto value = evaluate_value(node, context);
      if (!value) return std::unexpected(std::move(value.error()));
      // In two-valued evaluation a missing or null member counts as false rather than as an error.
      if (value->is_null()) return false;
      if (value->is_boolean()) return value->get<bool>();
      const auto& access = node.as<Expression::MemberAccess>();
      return evaluation_failure(fmt::format("Expected boolean value for member '{}.{}', but found {}",
                                            util::echo(access.object), util::echo(access.member),
                                            util::echoed_json(*value)));
    }
    default:
      return unexpanded_node_error(node);
  }
}

Evaluated<bool> chain_boolean(const ConditionChain& chain, EvaluationContext& context) {
  auto other_literal_error = [&] { return not_a_boolean_literal(chain.first_other_literal); };
  // true_count and false_count are literals already folded out of the chain. A single false
  // literal means an And chain can no longer be all true.
  bool all_true = chain.false_count == 0;
  bool any_true = chain.true_count > 0;
  // Every kept condition is evaluated even after the result is decided, so an error in a later
  // condition still fails the whole chain.
  for (const auto& [position, condition] : chain.kept) {
    // Polling before each condition lets a long chain be cancelled part way through.
    util::poll_cancellation();
    // A non-boolean literal that came before this condition reports its error before the condition
    // is evaluated, which matches left-to-right order.
    if (chain.first_other_literal_position && *chain.first_other_literal_position < position) {
      return other_literal_error();
    }
    auto value = evaluate_boolean(condition, context);
    if (!value) return value;
    all_true = all_true && *value;
    any_true = any_true || *value;
  }
  // If such a literal exists at all, the chain fails, even after all conditions succeed.
  if (chain.first_other_literal_position) return other_literal_error();
  return chain.op == BinaryOp::And ? all_true : any_true;
}

Evaluated<bool> equality(const ExpandedNode& left, const ExpandedNode& right, EvaluationContext& context) {
  auto left_value = evaluate_value(left, context);
  if (!left_value) return std::unexpected(std::move(left_value.error()));
  auto right_value = evaluate_value(right, context);
  if (!right_value) return std::unexpected(std::move(right_value.error()));
  return util::json_equal(*left_value, *right_value);
}

Evaluated<bool> binary_boolean(const ExpandedNode& node, EvaluationContext& context) {
  const BinaryOp op = node.binary_op();
  switch (op) {
    case BinaryOp::And:
    case BinaryOp::Or: {
      // Both sides are evaluated, with no short-circuit. An error on the right fails the node even
      // when the left side alone decides And or Or.
      auto left = evaluate_boolean(node.left(), context);
      if (!left) return left;
      auto right = evaluate_boolean(node.right(), context);
      if (!right) return right;
      return op == BinaryOp::And ? (*left && *right) : (*left || *right);
    }
    case BinaryOp::Equal:
    case BinaryOp::NotEqual: {
      // NotEqual reuses the same json_equal test and negates its result.
      auto equal = equality(node.left(), node.right(), context);
      if (!equal) return equal;
      return op == BinaryOp::Equal ? *equal : !*equal;
    }
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual:
      return compare_ordered(op, node.left(), node.right(), context);
    case BinaryOp::Plus:
    case BinaryOp::Minus:
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
      // Arithmetic can only produce a value, never a truth value, so it is rejected here.
      return evaluation_failure("Arithmetic operations not supported in boolean context");
    case BinaryOp::Contains:
    case BinaryOp::StartsWith:
    case BinaryOp::EndsWith: {
      auto text = string_value(node.left(), context);
      if (!text) return std::unexpected(std::move(text.error()));
      auto part = string_value(node.right(), context);
      if (!part) return std::unexpected(std::move(part.error()));
      return text_test(op, *text, *part);
    }
    case BinaryOp::Matches: {
      auto text = string_value(node.left(), context);
      if (!text) return std::unexpected(std::move(text.error()));
      auto pattern = string_value(node.right(), context);
      if (!pattern) return std::unexpected(std::move(pattern.error()));
      return pattern_matches(*text, *pattern, context);
    }
    case BinaryOp::HasRole:
      return has_role(node.left(), node.right(), context);
    case BinaryOp::Before:
    case BinaryOp::After:
    case BinaryOp::During:
      return temporal_test(op, node.left(), node.right(), context);
  }
  // This is reached only if op holds a value outside the enumerators listed above.
  return false;
}

}  // namespace

Evaluated<bool> unexpanded_node_error(const Expression& node) {
  switch (node.kind()) {
    case ExpressionKind::QuantityLiteral:
      return evaluation_failure("Cannot evaluate quantity literal in boolean context");
    case ExpressionKind::TimeLiteral:
      return evaluation_failure("Cannot evaluate time literal in boolean context");
    case ExpressionKind::IntervalLiteral:
      return evaluation_failure("Cannot evaluate interval literal in boolean context");
    case ExpressionKind::Variable:
      return evaluation_failure("Cannot evaluate unexpanded variable: " +
                                util::echoed(node.as<Expression::Variable>().name));
    case ExpressionKind::GroupBy:
      return evaluation_failure("Cannot evaluate non-expanded group_by");
    case ExpressionKind::Quantifier:
      return evaluation_failure("Cannot evaluate non-expanded quantifier");
    case ExpressionKind::Aggregation:
      return evaluation_failure("Cannot evaluate non-expanded aggregation");
    case ExpressionKind::AggregationComprehension:
      return evaluation_failure("Cannot evaluate non-expanded aggregation comprehension");
    default:  // binary and unary nodes are always rebuilt by expansion
      return evaluation_failure("Cannot evaluate non-expanded " + std::string(name_of(node.kind())));
  }
}

// Expanded nodes are evaluated recursively, and the first error returned anywhere below ends the
// evaluation.
Evaluated<bool> evaluate_boolean(const ExpandedNode& node, EvaluationContext& context) {
  switch (node.kind()) {
    case ExpandedNode::Kind::Literal: {
      const Json& value = *node.literal_value();
      if (value.is_boolean()) return value.get<bool>();
      return not_a_boolean_literal(value);
    }
    case ExpandedNode::Kind::Original:
      return original_boolean(node.original_node(), context);
    case ExpandedNode::Kind::Chain:
      return chain_boolean(node.chain_value(), context);
    case ExpandedNode::Kind::Binary:
      return binary_boolean(node, context);
    case ExpandedNode::Kind::Unary: {
      // The operand is evaluated first, so its error takes precedence over the unsupported-Negate
      // error.
      auto operand = evaluate_boolean(node.operand(), context);
      if (!operand) return operand;
      if (node.unary_op() == UnaryOp::Negate) {
        return evaluation_failure("Negate operator not supported in boolean context");
      }
      // The only other unary operator reaching here is treated as logical not.
      return !*operand;
    }
  }
  return false;
}

}  // namespace kiv::policy
