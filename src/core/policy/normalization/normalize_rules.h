// The rewriting rules of normalization, one node at a time (the node's children are
// already normalized), and the pieces of them that folding a whole chain reuses.
#pragma once

#include <optional>
#include <vector>

#include "policy/expression.h"
#include "policy/operators.h"

namespace kiv::policy::normalization_rules {

// AND, OR, ==, !=, + and *: their nested nodes form one sorted operand list.
bool is_flattened(BinaryOp op);
// AND and OR: repeated operands collapse, constants decide or vanish, absorption applies.
bool is_logical(BinaryOp op);
// OR for AND and AND for OR.
BinaryOp dual_of(BinaryOp op);

// Whether `node` is a `dual` Binary one of whose two direct operands equals `operand`
// (`operand AND (operand OR q)` is `operand`).
bool absorbs(const Expression& node, BinaryOp dual, const Expression& operand);

// The operands of nested `op` nodes under `root`, left to right, moved out of it.
std::vector<Expression> flatten(BinaryOp op, Expression root);

// `((a op b) op c) ...` from a non-empty operand list; a single operand stands alone.
Expression left_deep_chain(BinaryOp op, std::vector<Expression> operands);

// The rules applied to one node whose children are normalized.
Expression normalize_node(Expression node);

}  // namespace kiv::policy::normalization_rules
