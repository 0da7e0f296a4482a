// The rewriting rules of normalization, node by node.
#include "policy/normalization/normalize_rules.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "policy/normalization/canonical_key.h"

namespace kiv::policy::normalization_rules {
namespace {

// Each comparison maps to its logical negation, for example > to <=. Any other operator gives
// nullopt, so NOT applied to it stays as it is.
std::optional<BinaryOp> opposite_comparison(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
      return BinaryOp::NotEqual;
    case BinaryOp::NotEqual:
      return BinaryOp::Equal;
    case BinaryOp::GreaterThan:
      return BinaryOp::LessThanOrEqual;
    case BinaryOp::LessThan:
      return BinaryOp::GreaterThanOrEqual;
    case BinaryOp::GreaterThanOrEqual:
      return BinaryOp::LessThan;
    case BinaryOp::LessThanOrEqual:
      return BinaryOp::GreaterThan;
    default:
      return std::nullopt;
  }
}

// The operand is already normalized, so one level of checking is enough. NOT NOT x returns x, and
// NOT (a > b) turns the operand itself into a <= b and returns it.
Expression normalize_not(Expression node) {
  Expression& operand = node.as<Expression::Unary>().operand;
  if (auto* inner = operand.get_if<Expression::Unary>(); inner != nullptr && inner->op == UnaryOp::Not) {
    return std::move(inner->operand);
  }
  // Only the operator is changed in place, and the comparison's operands are kept. Negating a
  // comparison is not normalized again afterwards.
  if (auto* comparison = operand.get_if<Expression::Binary>()) {
    if (auto opposite = opposite_comparison(comparison->op)) {
      comparison->op = *opposite;
      return std::move(operand);
    }
  }
  return node;
}

// The operands are sorted through a permutation of indices, so each key is computed only once.
// Because the sort is stable, equal keys keep their input order. For example, keys [Var(b),
// Var(a), Var(b)] give the order [1, 0, 2].
std::vector<Expression> sorted_by_key(std::vector<Expression> operands) {
  std::vector<std::string> keys;
  keys.reserve(operands.size());
  for (const Expression& operand : operands) keys.push_back(canonical_key(operand));
  std::vector<size_t> order(operands.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Expression> sorted;
  sorted.reserve(operands.size());
  for (size_t index : order) sorted.push_back(std::move(operands[index]));
  return sorted;
}

// Only consecutive equal operands are collapsed, and the first of each run is kept. This relies on
// the list already being sorted, so that equal operands sit side by side.
std::vector<Expression> without_repeats(std::vector<Expression> operands) {
  std::vector<Expression> kept;
  kept.reserve(operands.size());
  for (Expression& operand : operands) {
    if (!kept.empty() && kept.back() == operand) continue;
    kept.push_back(std::move(operand));
  }
  return kept;
}

// Absorption over all pairs i < j of a sorted AND or OR operand list.
std::vector<Expression> absorbed(BinaryOp op, std::vector<Expression> operands) {
  const BinaryOp dual = dual_of(op);
  std::vector<size_t> dual_nodes;
  for (size_t index = 0; index < operands.size(); ++index) {
    const auto* binary = operands[index].get_if<Expression::Binary>();
    if (binary != nullptr && binary->op == dual) dual_nodes.push_back(index);
  }
  // Only a node of the dual operator can absorb anything, so a list without one is returned
  // unchanged.
  if (dual_nodes.empty()) return operands;
  std::vector<bool> dropped(operands.size(), false);
  for (size_t i = 0; i < operands.size(); ++i) {
    // The inner loop stops once operand i is dropped. For each pair the later operand is tested
    // first. For example, under AND the list [p, p OR q] drops p OR q at i=0, j=1.
    for (size_t j = i + 1; j < operands.size() && !dropped[i]; ++j) {
      if (dropped[j]) continue;
      if (absorbs(operands[j], dual, operands[i])) {
        dropped[j] = true;
      } else if (absorbs(operands[i], dual, operands[j])) {
        dropped[i] = true;
      }
    }
  }
  // Survivors keep their sorted order.
  std::vector<Expression> kept;
  for (size_t index = 0; index < operands.size(); ++index) {
    if (!dropped[index]) kept.push_back(std::move(operands[index]));
  }
  return kept;
}

// Rule 1 of AND and OR: operands that decide or do not matter. nullopt when none applies.
std::optional<Expression> drop_constant_operand(BinaryOp op, Expression& left, Expression& right) {
  // Under AND, true vanishes and false decides the result; under OR it is the reverse. For
  // example, true AND x gives x, and x OR true gives true.
  const bool neutral = op == BinaryOp::And;  // true under AND, false under OR
  if (is_literal_bool(left, neutral)) return std::move(right);
  if (is_literal_bool(right, neutral)) return std::move(left);
  if (is_literal_bool(left, !neutral) || is_literal_bool(right, !neutral)) {
    return Expression::literal(util::Json(!neutral));
  }
  return std::nullopt;
}

Expression normalize_binary(Expression node) {
  auto& binary = node.as<Expression::Binary>();
  const BinaryOp op = binary.op;
  if (is_logical(op)) {
    // These shortcuts apply to the two direct operands before any flattening: decided or neutral
    // constants first, then equal operands, then absorption in both directions.
    if (auto decided = drop_constant_operand(op, binary.left, binary.right)) return std::move(*decided);
    if (binary.left == binary.right) return std::move(binary.left);
    const BinaryOp dual = dual_of(op);
    if (absorbs(binary.right, dual, binary.left)) return std::move(binary.left);
    if (absorbs(binary.left, dual, binary.right)) return std::move(binary.right);
  }
  // Operators that are not flattened, such as < or >, keep the node as it is.
  if (!is_flattened(op)) return node;
  std::vector<Expression> operands = sorted_by_key(flatten(op, std::move(node)));
  // Repeats collapse before absorption, and only under AND and OR, so x + x keeps both operands.
  if (is_logical(op)) operands = absorbed(op, without_repeats(std::move(operands)));
  return left_deep_chain(op, std::move(operands));
}

}  // namespace

bool is_flattened(BinaryOp op) {
  switch (op) {
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Plus:
    case BinaryOp::Multiply:
      return true;
    default:
      return false;
  }
}

bool is_logical(BinaryOp op) {
  return op == BinaryOp::And || op == BinaryOp::Or;
}

BinaryOp dual_of(BinaryOp op) {
  return op == BinaryOp::And ? BinaryOp::Or : BinaryOp::And;
}

// Only the two direct operands of the dual node are compared, so an operand nested deeper in it
// does not count.
bool absorbs(const Expression& node, BinaryOp dual, const Expression& operand) {
  const auto* binary = node.get_if<Expression::Binary>();
  return binary != nullptr && binary->op == dual && (binary->left == operand || binary->right == operand);
}

std::vector<Expression> flatten(BinaryOp op, Expression root) {
  std::vector<Expression> operands;
  std::vector<Expression> pending;
  pending.push_back(std::move(root));
  // An explicit stack avoids recursion. Pushing right before left pops left first, which keeps
  // left-to-right order. For example, (a op b) op c gives [a, b, c].
  while (!pending.empty()) {
    Expression next = std::move(pending.back());
    pending.pop_back();
    auto* binary = next.get_if<Expression::Binary>();
    if (binary != nullptr && binary->op == op) {
      pending.push_back(std::move(binary->right));
      pending.push_back(std::move(binary->left));
    } else {
      operands.push_back(std::move(next));
    }
  }
  return operands;
}

Expression left_deep_chain(BinaryOp op, std::vector<Expression> operands) {
  // front() needs a non-empty list. A single operand is returned as it is, and [a, b, c] becomes
  // ((a op b) op c).
  Expression chain = std::move(operands.front());
  for (size_t index = 1; index < operands.size(); ++index) {
    chain = Expression::binary(op, std::move(chain), std::move(operands[index]));
  }
  return chain;
}

// Only NOT unary nodes and Binary nodes are rewritten. Every other node is returned unchanged.
Expression normalize_node(Expression node) {
  if (const auto* unary = node.get_if<Expression::Unary>(); unary != nullptr && unary->op == UnaryOp::Not) {
    return normalize_not(std::move(node));
  }
  if (node.is<Expression::Binary>()) return normalize_binary(std::move(node));
  return node;
}

}  // namespace kiv::policy::normalization_rules
