// Normalizing a chain of one flattened operator (AND, OR, ==, !=, +, *) in a single pass.
//
// Node by node, every level of a chain `((a op b) op c) op ...` flattens, re-keys, sorts and
// rebuilds everything below it, which is quadratic in the chain's length (cubic for
// absorption under AND and OR). Folding keeps what a chain node normalizes to as its
// sorted operand list instead, so the node above only keys, places and checks its own new
// operands. The result is exactly the node-by-node one: the same rules, applied to the same
// values in the same order, with only the comparisons skipped whose outcome is known
// (operands already side by side in the list differ; operands already in the list do not
// absorb one another; an operand can only absorb or be absorbed by one whose canonical key
// is that of an operand of an OR under AND, or of an AND under OR).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "policy/expression.h"
#include "policy/operators.h"

namespace kiv::policy::normalization_rules {

// What a node normalizes to: an expression, or (for a chain of the operator being folded)
// its operand list.
class ChainValue {
 public:
  explicit ChainValue(Expression expression) : single_(std::move(expression)) {}

  // The normalized expression: the operands as a left-deep chain.
  Expression take(BinaryOp op) &&;

 private:
  friend struct ChainFolder;

  struct Operand {
    Expression expression;
    bool dropped = false;  // removed by the step under way
    // For a Binary node of the dual operator: the keys of its two operands.
    std::string left_key;
    std::string right_key;
  };
  // By canonical key; equal keys in operand order.
  using Operands = std::multimap<std::string, Operand>;
  using Position = Operands::iterator;

  ChainValue() = default;
  bool is_list() const { return is_list_; }

  bool is_list_ = false;
  std::optional<Expression> single_;  // when not a list
  // A list holds at least two operands, sorted; under AND and OR none absorbs another and
  // no two neighbours are equal, except perhaps each operand below and its left neighbour.
  Operands operands_;
  std::vector<Position> unchecked_neighbours_;
  // The operands that are Binary nodes of the dual operator, by the keys of their operands.
  std::multimap<std::string, Position> dual_nodes_by_operand_;
};

// The normalization of `left op right`, given its normalized operands: what the
// node-by-node rules give for that node.
ChainValue fold_chain(BinaryOp op, ChainValue left, ChainValue right);

}  // namespace kiv::policy::normalization_rules
