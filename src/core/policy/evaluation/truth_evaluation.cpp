// Three-valued evaluation of expanded trees: missing or incomparable data is Unknown.
#include <nlohmann/json.hpp>

#include "policy/evaluation/evaluators.h"
#include "policy/evaluation/operand_tests.h"
#include "policy/evaluation/values.h"
#include "util/cancellation.h"

namespace kiv::policy {
namespace {

using util::Json;

TruthValue truth_of(bool value) {
  return value ? TruthValue::True : TruthValue::False;
}

// Tallies of operand outcomes; AND and OR (and quantifier chains) read them.
struct TruthCounts {
  // The counts start at zero for AND and OR; chain_truth seeds them with the tallies of the
  // chain's already-decided literals.
  size_t true_count = 0;
  size_t false_count = 0;
  size_t unknown_count = 0;

  void add(TruthValue value) {
    ++(value == TruthValue::True ? true_count : value == TruthValue::False ? false_count : unknown_count);
  }
  // Kleene AND: any False decides, else any Unknown gives Unknown, else True, which is also the
  // result when nothing was counted; e.g. two True and one Unknown give Unknown.
  TruthValue conjunction() const {
    if (false_count > 0) return TruthValue::False;
    return unknown_count > 0 ? TruthValue::Unknown : TruthValue::True;
  }
  // Kleene OR: any True decides, else any Unknown gives Unknown, else False, which is also the
  // result when nothing was counted.
  TruthValue disjunction() const {
    if (true_count > 0) return TruthValue::True;
    return unknown_count > 0 ? TruthValue::Unknown : TruthValue::False;
  }
};

// A value that is not a boolean, such as a number or null from a missing attribute, is Unknown
// rather than an error.
Evaluated<TruthValue> value_truth(const Expression& node, EvaluationContext& context) {
  auto value = evaluate_value(node, context);
  if (!value) return std::unexpected(std::move(value.error()));
  return value->is_boolean() ? truth_of(value->get<bool>()) : TruthValue::Unknown;
}

Evaluated<TruthValue> original_truth(const Expression& node, EvaluationContext& context) {
  switch (node.kind()) {
    // A literal that is not a boolean, such as 3 or "x", is Unknown; quantities, times, intervals
    // and aggregations below are errors instead.
    case ExpressionKind::Literal: {
      const Json& value = node.as<Expression::Literal>().value;
      return value.is_boolean() ? truth_of(value.get<bool>()) : TruthValue::Unknown;
    }
    case ExpressionKind::QuantityLiteral:
      return evaluation_failure("Cannot convert quantity to boolean; compare against a threshold instead");
    case ExpressionKind::TimeLiteral:
      return evaluation_failure("Cannot convert time to boolean; use temporal comparison operators");
    case ExpressionKind::IntervalLiteral:
      return evaluation_failure("Cannot convert interval to boolean; use temporal comparison operators");
    case ExpressionKind::Aggregation:
    case ExpressionKind::AggregationComprehension:
      return evaluation_failure(
          "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)");
    case ExpressionKind::Cast:
    case ExpressionKind::MemberAccess:
      return value_truth(node, context);
    // The error is read without a check, so this relies on unexpanded_node_error failing for every
    // kind that reaches here.
    default: {
      auto error = unexpanded_node_error(node);
      return std::unexpected(std::move(error.error()));
    }
  }
}

Evaluated<TruthValue> chain_truth(const ConditionChain& chain, EvaluationContext& context) {
  // Literal conditions were tallied when the chain was built, with non-boolean literals counted as
  // Unknown; every kept condition is still evaluated even once the result is decided, so a later
  // error still ends evaluation.
  TruthCounts counts{chain.true_count, chain.false_count, chain.other_literal_count};
  for (const auto& [position, condition] : chain.kept) {
    util::poll_cancellation();
    auto value = evaluate_truth(condition, context);
    if (!value) return value;
    counts.add(*value);
  }
  return chain.op == BinaryOp::And ? counts.conjunction() : counts.disjunction();
}

// Equality: numbers (with units aligned) by value; otherwise JSON values structurally,
// except that a JSON number against anything not numeric is Unknown.
Evaluated<TruthValue> equality_truth(BinaryOp op, const ExpandedNode& left_node,
                                     const ExpandedNode& right_node, EvaluationContext& context) {
  // Both sides are evaluated before either is checked, and a failed or null side gives Unknown,
  // not an error; only a unit-registry lock failure below is an error.
  auto left = evaluate_value(left_node, context);
  auto right = evaluate_value(right_node, context);
  if (!left || !right || left->is_null() || right->is_null()) return TruthValue::Unknown;
  bool equal = false;
  auto left_number = as_number(*left);
  auto right_number = as_number(*right);
  bool aligned = false;
  // A text that does not read as a decimal gives an error from as_number, which here only means
  // "not numeric" and leads to the structural comparison; e.g. "5" = 5 reads both as 5 and is
  // True.
  if (left_number && right_number && *left_number && *right_number) {
    auto aligned_units = align_units(**left_number, **right_number);
    if (!aligned_units) return std::unexpected(std::move(aligned_units.error()));
    aligned = *aligned_units;
  }
  // Units that don't align, like kg against m or a unitless number against a quantity, leave
  // aligned false; two quantity objects then compare structurally, so 5 kg = 5 m is False.
  if (aligned) {
    equal = (*left_number)->value == (*right_number)->value;
  } else {
    // A JSON number against a non-numeric value, such as a boolean or a text that isn't a decimal,
    // is Unknown rather than unequal.
    if (left->is_number() || right->is_number()) return TruthValue::Unknown;
    equal = util::json_equal(*left, *right);
  }
  return truth_of(op == BinaryOp::Equal ? equal : !equal);
}

Evaluated<TruthValue> ordering_truth(BinaryOp op, const ExpandedNode& left_node,
                                     const ExpandedNode& right_node, EvaluationContext& context) {
  auto left = evaluate_value(left_node, context);
  auto right = evaluate_value(right_node, context);
  // Unlike equality, ordering never falls back to structure: failed, null, non-numeric or
  // unit-mismatched operands all give Unknown, and only a registry lock failure is an error.
  if (!left || !right || left->is_null() || right->is_null()) return TruthValue::Unknown;
  auto left_number = as_number(*left);
  auto right_number = as_number(*right);
  if (!left_number || !right_number || !*left_number || !*right_number) return TruthValue::Unknown;
  auto aligned = align_units(**left_number, **right_number);
  if (!aligned) return std::unexpected(std::move(aligned.error()));
  if (!*aligned) return TruthValue::Unknown;
  return truth_of(ordering_holds(op, (*left_number)->value, (*right_number)->value));
}

// Both values, or nullopt (Unknown) when either fails, is null, or is not a string.
std::optional<std::pair<std::string, std::string>> string_pair(const ExpandedNode& left_node,
                                                               const ExpandedNode& right_node,
                                                               EvaluationContext& context) {
  auto left = evaluate_value(left_node, context);
  auto right = evaluate_value(right_node, context);
  // Both sides are evaluated before either is checked; an evaluation error is swallowed into
  // nullopt here.
  if (!left || !right || !left->is_string() || !right->is_string()) return std::nullopt;
  return std::pair{std::move(left->get_ref<std::string&>()), std::move(right->get_ref<std::string&>())};
}

Evaluated<TruthValue> instant_truth(BinaryOp op, const ExpandedNode& left_node,
                                    const ExpandedNode& right_node, EvaluationContext& context) {
  auto texts = string_pair(left_node, right_node, context);
  // Texts that don't parse as timestamps are Unknown here, unlike the two-valued temporal_test,
  // where they are errors.
  if (!texts) return TruthValue::Unknown;
  auto left = util::Timestamp::parse(texts->first);
  auto right = util::Timestamp::parse(texts->second);
  if (!left || !right) return TruthValue::Unknown;
  return truth_of(op == BinaryOp::Before ? *left < *right : *left > *right);
}

// Errors pass through unchanged; only a successful boolean becomes True or False.
Evaluated<TruthValue> lifted(Evaluated<bool> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return truth_of(*value);
}

Evaluated<TruthValue> binary_truth(const ExpandedNode& node, EvaluationContext& context) {
  const BinaryOp op = node.binary_op();
  switch (op) {
    case BinaryOp::And:
    case BinaryOp::Or: {
      TruthCounts counts;
      // Both operands are always evaluated, even when the left already decides the result, so an
      // error in the right still ends evaluation.
      for (const ExpandedNode* operand : {&node.left(), &node.right()}) {
        auto value = evaluate_truth(*operand, context);
        if (!value) return value;
        counts.add(*value);
      }
      return op == BinaryOp::And ? counts.conjunction() : counts.disjunction();
    }
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
      return equality_truth(op, node.left(), node.right(), context);
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual:
      return ordering_truth(op, node.left(), node.right(), context);
    case BinaryOp::Plus:
    case BinaryOp::Minus:
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
      return evaluation_failure("Arithmetic operations not supported in boolean context");
    case BinaryOp::Contains:
    case BinaryOp::StartsWith:
    case BinaryOp::EndsWith: {
      auto texts = string_pair(node.left(), node.right(), context);
      if (!texts) return TruthValue::Unknown;
      return truth_of(text_test(op, texts->first, texts->second));
    }
    case BinaryOp::Matches: {
      // The right-hand text is the pattern's name; non-string sides are Unknown, but a missing or
      // uncompiled pattern is still an error.
      auto texts = string_pair(node.left(), node.right(), context);
      if (!texts) return TruthValue::Unknown;
      return lifted(pattern_matches(texts->first, texts->second, context));
    }
    case BinaryOp::HasRole:
      // HAS_ROLE keeps its two-valued rules: any failure to read a side is an error, not Unknown.
      return lifted(has_role(node.left(), node.right(), context));
    case BinaryOp::Before:
    case BinaryOp::After:
      return instant_truth(op, node.left(), node.right(), context);
    case BinaryOp::During:
      // DURING goes through temporal_test, which fails either on an unparsable timestamp or as not
      // implemented.
      return lifted(temporal_test(op, node.left(), node.right(), context));
  }
  // Reached only for a BinaryOp value outside the cases listed above.
  return TruthValue::Unknown;
}

}  // namespace

Evaluated<TruthValue> evaluate_truth(const ExpandedNode& node, EvaluationContext& context) {
  switch (node.kind()) {
    case ExpandedNode::Kind::Literal: {
      const Json& value = *node.literal_value();
      return value.is_boolean() ? truth_of(value.get<bool>()) : TruthValue::Unknown;
    }
    case ExpandedNode::Kind::Original:
      return original_truth(node.original_node(), context);
    case ExpandedNode::Kind::Chain:
      return chain_truth(node.chain_value(), context);
    case ExpandedNode::Kind::Binary:
      return binary_truth(node, context);
    case ExpandedNode::Kind::Unary: {
      // The operand is evaluated before the operator is checked, so an operand error is reported
      // ahead of the Negate error.
      auto operand = evaluate_truth(node.operand(), context);
      if (!operand) return operand;
      if (node.unary_op() == UnaryOp::Negate) {
        return evaluation_failure("Negate operator not supported in boolean context");
      }
      // NOT of Unknown stays Unknown; otherwise True and False swap.
      if (*operand == TruthValue::Unknown) return TruthValue::Unknown;
      return truth_of(*operand == TruthValue::False);
    }
  }
  // Reached only for a node kind outside the cases listed above.
  return TruthValue::Unknown;
}

}  // namespace kiv::policy
