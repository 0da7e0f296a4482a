// Expressions assembled from shared, immutable parts.
//
// A plain `Expression` owns its children, so putting a tree under a new node copies it:
// building a chain of n links one node at a time costs n^2. Callers that build trees node
// by node and keep every intermediate tree (the Python Expression class does: each object
// is immutable and may be used in many later trees) hold `SharedExpression`s instead.
// Joining parts under a new node costs the same whatever their size; `materialize` copies
// the whole into a plain tree when one is needed (to render, compare, normalize or
// evaluate it), in time linear in its size. Like every tree walk in this room, neither
// materializing nor destroying recurses on depth.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "policy/expression.h"

namespace kiv::policy {

class SharedExpression {
 public:
  // A part holding a whole tree.
  explicit SharedExpression(Expression tree);

  // A node whose present child slots (policy/expression_walk.h, in slot order) are filled
  // by `children`, one each; the node's own children in those slots are placeholders and
  // are dropped. `children.size()` must equal the number of present child slots.
  static SharedExpression node(Expression shell, std::vector<SharedExpression> children);

  // A placeholder child for the shell of `node`.
  static Expression placeholder();

  // The plain tree this expression stands for.
  Expression materialize() const;

 private:
  struct Part;
  explicit SharedExpression(std::shared_ptr<const Part> part) : part_(std::move(part)) {}

  std::shared_ptr<const Part> part_;
};

}  // namespace kiv::policy
