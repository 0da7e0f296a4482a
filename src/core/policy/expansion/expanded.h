// The result of expanding an expression over a graph, as the evaluators read it.
//
// An expanded tree mirrors the `Expression` the expansion semantics describe, with two
// economies: parts that expansion leaves unchanged (quantity, time and interval
// literals, unbound variables and member accesses, casts, literals of the policy) are
// referenced in the policy's own tree instead of copied, and the chain a ForAll or
// Exists quantifier becomes -- ((true AND c1) AND c2) ... -- is held flat as a
// `ConditionChain`. A chain keeps the conditions that did not fold to a literal with
// their positions, and only a tally of the literal ones, which is all that evaluating
// the chain depends on (its result, and its first error in evaluation order).
// `to_expression` turns an expanded tree back into the full `Expression`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "policy/expression.h"
#include "util/json.h"

namespace kiv::policy {

struct ConditionChain;

class ExpandedNode {
 public:
  enum class Kind : uint8_t { Literal, Original, Binary, Unary, Chain };

  static ExpandedNode literal(util::Json value);
  // A literal of the policy's own tree (or any value that outlives the expanded tree).
  static ExpandedNode borrowed_literal(const util::Json& value);
  // A node of the policy's tree that expansion leaves as it is.
  static ExpandedNode original(const Expression& node);
  static ExpandedNode binary(BinaryOp op, ExpandedNode left, ExpandedNode right);
  static ExpandedNode unary(UnaryOp op, ExpandedNode operand);
  static ExpandedNode chain(ConditionChain chain);

  Kind kind() const { return kind_; }
  // The value when the node is a literal, else null.
  const util::Json* literal_value() const;
  bool is_literal_bool(bool value) const;
  const Expression& original_node() const { return *original_; }
  BinaryOp binary_op() const { return static_cast<BinaryOp>(op_); }
  UnaryOp unary_op() const { return static_cast<UnaryOp>(op_); }
  const ExpandedNode& left() const { return children_[0]; }
  const ExpandedNode& right() const { return children_[1]; }
  const ExpandedNode& operand() const { return children_[0]; }
  const ConditionChain& chain_value() const { return *chain_; }

 private:
  Kind kind_ = Kind::Literal;
  uint8_t op_ = 0;
  const util::Json* borrowed_ = nullptr;
  const Expression* original_ = nullptr;
  util::Json value_;
  std::vector<ExpandedNode> children_;
  std::shared_ptr<const ConditionChain> chain_;
};

// A left-deep chain (((seed op c1) op c2) ... op cN) with op And (seed true) or Or (seed
// false). Conditions are numbered from 0 in item order.
struct ConditionChain {
  BinaryOp op = BinaryOp::And;
  size_t length = 0;
  // Literal conditions folded into a tally.
  size_t true_count = 0;
  size_t false_count = 0;
  size_t other_literal_count = 0;  // literals that are not booleans (null included)
  std::optional<size_t> first_other_literal_position;
  util::Json first_other_literal;
  // The remaining conditions with their positions, in order.
  std::vector<std::pair<size_t, ExpandedNode>> kept;

  // Adds the next condition; literals are tallied unless `keep_literals`.
  void append(ExpandedNode condition, bool keep_literals);
};

// The full expression: chains become left-deep Binary nodes over their conditions (only
// chains built with every condition kept can be rebuilt; tallied literals are written in
// the place of the first one) -- callers that need the tree keep all conditions.
Expression to_expression(const ExpandedNode& node);

}  // namespace kiv::policy
