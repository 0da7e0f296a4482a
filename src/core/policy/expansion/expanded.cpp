// Expanded trees: construction, chain tallies and the conversion back to expressions.
#include "policy/expansion/expanded.h"

#include <nlohmann/json.hpp>

namespace kiv::policy {

ExpandedNode ExpandedNode::literal(util::Json value) {
  ExpandedNode node;
  node.kind_ = Kind::Literal;
  node.value_ = std::move(value);
  return node;
}

// Only the address is stored, so the value must outlive this node and every copy of it;
// literal_value hands back that same address.
ExpandedNode ExpandedNode::borrowed_literal(const util::Json& value) {
  ExpandedNode node;
  node.kind_ = Kind::Literal;
  node.borrowed_ = &value;
  return node;
}

// The node points into the policy's tree, which must outlive it; to_expression copies the
// pointed-to expression back out.
ExpandedNode ExpandedNode::original(const Expression& original) {
  ExpandedNode node;
  node.kind_ = Kind::Original;
  node.original_ = &original;
  return node;
}

ExpandedNode ExpandedNode::binary(BinaryOp op, ExpandedNode left, ExpandedNode right) {
  ExpandedNode node;
  node.kind_ = Kind::Binary;
  node.op_ = static_cast<uint8_t>(op);
  node.children_.reserve(2);
  node.children_.push_back(std::move(left));
  node.children_.push_back(std::move(right));
  return node;
}

ExpandedNode ExpandedNode::unary(UnaryOp op, ExpandedNode operand) {
  ExpandedNode node;
  node.kind_ = Kind::Unary;
  node.op_ = static_cast<uint8_t>(op);
  node.children_.push_back(std::move(operand));
  return node;
}

ExpandedNode ExpandedNode::chain(ConditionChain chain) {
  ExpandedNode node;
  node.kind_ = Kind::Chain;
  node.op_ = static_cast<uint8_t>(chain.op);
  // The chain is held through a shared pointer to const, so copying the node shares one chain
  // instead of copying its kept conditions.
  node.chain_ = std::make_shared<const ConditionChain>(std::move(chain));
  return node;
}

const util::Json* ExpandedNode::literal_value() const {
  if (kind_ != Kind::Literal) return nullptr;
  return borrowed_ != nullptr ? borrowed_ : &value_;
}

bool ExpandedNode::is_literal_bool(bool value) const {
  const util::Json* literal = literal_value();
  return literal != nullptr && literal->is_boolean() && literal->get<bool>() == value;
}

// Every condition takes the next position, tallied ones included, so kept entries keep their item
// index; for example, true, x, false without keep_literals give length 3, one true, one false and
// kept {(1, x)}.
void ConditionChain::append(ExpandedNode condition, bool keep_literals) {
  const size_t position = length++;
  const util::Json* literal = condition.literal_value();
  if (literal == nullptr || keep_literals) {
    kept.emplace_back(position, std::move(condition));
    return;
  }
  if (literal->is_boolean()) {
    ++(literal->get<bool>() ? true_count : false_count);
    return;
  }
  // Only the first non-boolean literal's value and position are stored; later ones only raise the
  // count, so a null followed by 5 gives a count of 2 and the stored value null.
  if (other_literal_count++ == 0) {
    first_other_literal_position = position;
    first_other_literal = *literal;
  }
}

namespace {

Expression chain_expression(const ConditionChain& chain) {
  // The seed is true for And and false for Or, so it never changes the chain's result on its own.
  Expression result = Expression::literal(util::Json(chain.op == BinaryOp::And));
  auto join = [&](Expression condition) {
    result = Expression::binary(chain.op, std::move(result), std::move(condition));
  };
  // Tallied literals are joined first and kept conditions after them, by position; when every
  // condition was kept the tallies are zero and the rebuilt order is item order.
  for (size_t index = 0; index < chain.true_count; ++index) join(Expression::literal(util::Json(true)));
  for (size_t index = 0; index < chain.false_count; ++index) join(Expression::literal(util::Json(false)));
  for (size_t index = 0; index < chain.other_literal_count; ++index) {
    // Each tallied non-boolean literal is written as the first one's value.
    join(Expression::literal(chain.first_other_literal));
  }
  for (const auto& [position, condition] : chain.kept) join(to_expression(condition));
  return result;
}

}  // namespace

Expression to_expression(const ExpandedNode& node) {
  switch (node.kind()) {
    case ExpandedNode::Kind::Literal:
      return Expression::literal(*node.literal_value());
    case ExpandedNode::Kind::Original:
      return node.original_node();
    case ExpandedNode::Kind::Binary:
      return Expression::binary(node.binary_op(), to_expression(node.left()), to_expression(node.right()));
    case ExpandedNode::Kind::Unary:
      return Expression::unary(node.unary_op(), to_expression(node.operand()));
    case ExpandedNode::Kind::Chain:
      return chain_expression(node.chain_value());
  }
  // A kind not named in the switch becomes a null literal.
  return Expression::literal(util::Json());
}

}  // namespace kiv::policy
