// Normalization as one iterative bottom-up walk: every node is rewritten by the rules of
// normalize_rules.h once its children are; nodes of a chain of one flattened operator are
// folded as operand lists (chain_fold.h) and built into a tree once, at the chain's top.
#include "policy/normalization/normalize.h"

#include <vector>

#include "policy/expression_walk.h"
#include "policy/normalization/chain_fold.h"
#include "policy/normalization/normalize_rules.h"
#include "policy/normalization/stable_hash.h"

namespace kiv::policy {
namespace {

using normalization_rules::ChainValue;

// The operator of a Binary node whose chains are folded, if the node is one.
std::optional<BinaryOp> folded_op(const Expression& node) {
  const auto* binary = node.get_if<Expression::Binary>();
  if (binary == nullptr || !normalization_rules::is_flattened(binary->op)) return std::nullopt;
  return binary->op;
}

}  // namespace

Expression normalize(Expression expression) {
  // Values of finished chain nodes whose parent continues the chain, innermost last. Such a
  // node's place in the tree is left empty, which tells the parent to take its value here.
  std::vector<ChainValue> chain_values;
  visit_bottom_up(expression, [&chain_values](Expression& node, const Expression* parent) {
    const std::optional<BinaryOp> op = folded_op(node);
    if (!op) {
      node = normalization_rules::normalize_node(std::move(node));
      return;
    }
    auto& binary = node.as<Expression::Binary>();
    auto value_of = [&chain_values](Expression& operand) {
      if (!operand.is_empty()) return ChainValue(std::move(operand));
      ChainValue value = std::move(chain_values.back());
      chain_values.pop_back();
      return value;
    };
    ChainValue right = value_of(binary.right);  // pushed last, so taken first
    ChainValue left = value_of(binary.left);
    ChainValue folded = normalization_rules::fold_chain(*op, std::move(left), std::move(right));
    if (parent != nullptr && folded_op(*parent) == op) {
      chain_values.push_back(std::move(folded));
      Expression emptied = std::move(node);  // the parent reads the value from chain_values
    } else {
      node = std::move(folded).take(*op);
    }
  });
  return expression;
}

NormalizedExpression normalized_expression(Expression expression) {
  Expression normalized = normalize(std::move(expression));
  const uint64_t hash = stable_hash(normalized);
  return NormalizedExpression{std::move(normalized), hash};
}

bool is_equivalent(const Expression& left, const Expression& right) {
  return normalized_expression(left) == normalized_expression(right);
}

namespace normalization_detail {

Expression normalize_node_by_node(Expression expression) {
  return rewrite_bottom_up(std::move(expression), normalization_rules::normalize_node);
}

}  // namespace normalization_detail
}  // namespace kiv::policy
