// Normalization of expressions into a canonical form, so that rules differing only in
// operand order, redundant nesting, double negation or trivially true or false operands
// compare equal; and the stable hash that makes that comparison cheap.
//
// Rewriting is bottom-up (children first) and iterative; a chain of one flattened operator
// is folded in a single pass (time about linear in its length):
// - NOT NOT x becomes x; NOT of a comparison becomes the opposite comparison; no De
//   Morgan rewriting.
// - AND and OR drop true/false operands that do not decide the result, collapse equal
//   operands and absorb (p AND (p OR q) is p).
// - AND, OR, ==, !=, + and * are flattened into one operand list, sorted by canonical
//   key (a stable sort) and rebuilt as a left-deep chain. Equal neighbours are collapsed
//   only under AND and OR, where repeating an operand changes nothing: x + x stays a sum
//   of two operands.
#pragma once

#include <cstdint>

#include "policy/expression.h"

namespace kiv::policy {

Expression normalize(Expression expression);

struct NormalizedExpression {
  Expression expression;
  uint64_t stable_hash = 0;

  // Hashes first, then trees.
  friend bool operator==(const NormalizedExpression& left, const NormalizedExpression& right) {
    return left.stable_hash == right.stable_hash && left.expression == right.expression;
  }
};

NormalizedExpression normalized_expression(Expression expression);

bool is_equivalent(const Expression& left, const Expression& right);

namespace normalization_detail {
// The rules applied one node at a time, children first, rebuilding every chain at every
// level: what `normalize` computes, quadratic in the length of a chain. Kept to check the
// folding of chains against.
Expression normalize_node_by_node(Expression expression);
}  // namespace normalization_detail

}  // namespace kiv::policy
