// Walking expression trees without recursion.
//
// Trees can be a million nodes deep, so every walk keeps its own stack on the heap. The
// child expressions of a node sit in fixed slots, in declaration order:
//
//   GroupBy                   collection, filter (optional), key, condition
//   Binary                    left, right
//   Unary, Cast               operand
//   Quantifier                collection, condition
//   Aggregation               collection, filter (optional)
//   AggregationComprehension  collection, predicate, projection
//
// and the other kinds have none. Three walks are offered:
//
// - `walk(root, visitor)`: a depth-first tour with a callback on entering a node, before
//   and after each child, and on leaving a node; for walks that emit output as they go
//   (rendering, JSON text, hashing).
// - `fold<R>(root, combine)`: post-order; `combine(node, children_results)` sees the
//   results of the node's present children in slot order. `try_fold` stops at the first
//   error of a `combine` returning std::expected.
// - `rewrite_bottom_up(tree, rewrite)`: replaces every node, children first, by
//   `rewrite(std::move(node))`; the node handed over already holds rewritten children.
//
// `walk` and the bottom-up visits are interruptible (util/cancellation.h); the folds are
// not, because copying a tree is one of them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/expression.h"
#include "util/cancellation.h"

namespace kiv::policy {

enum class ChildSlot : uint8_t {
  Collection,
  Filter,
  Key,
  Condition,
  Left,
  Right,
  Operand,
  Predicate,
  Projection
};

// The field name of a slot ("collection", "filter", ..., "projection").
std::string_view name_of(ChildSlot slot);

// The slots of a kind, present or not, in declaration order.
std::span<const ChildSlot> child_slots(ExpressionKind kind);

struct ChildRef {
  ChildSlot slot;
  const Expression* expression;  // null when an optional child is absent
};

// The number of nodes on the longest path from `root` down to a leaf (1 for a leaf).
size_t expression_depth(const Expression& root);

// The child in the slot at `index` of `child_slots(node.kind())`.
ChildRef child_at(const Expression& node, size_t index);
// The same, writable; null when an optional child is absent.
Expression* mutable_child_at(Expression& node, size_t index);
// The number of children actually present.
size_t present_child_count(const Expression& node);

namespace walk_detail {

template <class Visitor>
bool enter(Visitor& visitor, const Expression& node) {
  if constexpr (requires {
                  { visitor.enter(node) } -> std::same_as<bool>;
                }) {
    return visitor.enter(node);
  } else if constexpr (requires { visitor.enter(node); }) {
    visitor.enter(node);
  }
  return true;
}

template <class Visitor>
void leave(Visitor& visitor, const Expression& node) {
  if constexpr (requires { visitor.leave(node); }) visitor.leave(node);
}

template <class Visitor>
bool before_child(Visitor& visitor, const Expression& parent, ChildSlot slot, const Expression& child) {
  if constexpr (requires {
                  { visitor.before_child(parent, slot, child) } -> std::same_as<bool>;
                }) {
    return visitor.before_child(parent, slot, child);
  } else if constexpr (requires { visitor.before_child(parent, slot, child); }) {
    visitor.before_child(parent, slot, child);
  }
  return true;
}

template <class Visitor>
void after_child(Visitor& visitor, const Expression& parent, ChildSlot slot, const Expression& child) {
  if constexpr (requires { visitor.after_child(parent, slot, child); })
    visitor.after_child(parent, slot, child);
}

// The next present child at or after `index`, advancing `index` past it.
inline ChildRef next_child(const Expression& node, uint8_t& index) {
  const size_t slot_count = child_slots(node.kind()).size();
  while (index < slot_count) {
    ChildRef child = child_at(node, index++);
    if (child.expression != nullptr) return child;
  }
  return ChildRef{ChildSlot::Collection, nullptr};
}

}  // namespace walk_detail

// Visitor members, each optional:
//   bool/void enter(const Expression& node)     false: skip the node's children
//   void leave(const Expression& node)          always paired with enter
//   bool/void before_child(const Expression& parent, ChildSlot, const Expression& child)
//                                               false: skip this child altogether
//   void after_child(const Expression& parent, ChildSlot, const Expression& child)
// Absent optional children produce no calls.
template <class Visitor>
void walk(const Expression& root, Visitor&& visitor) {
  struct Frame {
    const Expression* node;
    ChildSlot via;
    uint8_t next_slot;
  };
  std::vector<Frame> stack;
  if (!walk_detail::enter(visitor, root)) {
    walk_detail::leave(visitor, root);
    return;
  }
  stack.push_back(Frame{&root, ChildSlot::Collection, 0});
  while (!stack.empty()) {
    util::poll_cancellation();
    Frame& top = stack.back();
    const Expression& node = *top.node;
    const ChildRef child = walk_detail::next_child(node, top.next_slot);
    if (child.expression == nullptr) {
      const ChildSlot via = top.via;
      stack.pop_back();
      walk_detail::leave(visitor, node);
      if (!stack.empty()) walk_detail::after_child(visitor, *stack.back().node, via, node);
      continue;
    }
    if (!walk_detail::before_child(visitor, node, child.slot, *child.expression)) continue;
    if (walk_detail::enter(visitor, *child.expression)) {
      stack.push_back(Frame{child.expression, child.slot, 0});  // `top` is invalid from here
    } else {
      walk_detail::leave(visitor, *child.expression);
      walk_detail::after_child(visitor, node, child.slot, *child.expression);
    }
  }
}

// Post-order fold: `combine(const Expression& node, std::span<Result> children)` returns
// the node's Result; `children` holds the results of its present children in slot order
// and may be moved from.
template <class Result, class Combine>
Result fold(const Expression& root, Combine&& combine) {
  struct Frame {
    const Expression* node;
    uint8_t next_slot;
    uint8_t child_results;
  };
  std::vector<Frame> stack{Frame{&root, 0, 0}};
  std::vector<Result> results;
  while (true) {
    Frame& top = stack.back();
    const ChildRef child = walk_detail::next_child(*top.node, top.next_slot);
    if (child.expression != nullptr) {
      ++top.child_results;
      stack.push_back(Frame{child.expression, 0, 0});
      continue;
    }
    const auto first = results.end() - top.child_results;
    Result result = combine(*top.node, std::span<Result>(first, results.end()));
    results.erase(first, results.end());
    stack.pop_back();
    if (stack.empty()) return result;
    results.push_back(std::move(result));
  }
}

// As `fold`, with a `combine` returning std::expected<Result, Error>; the first error
// ends the walk and is returned.
template <class Result, class Error, class Combine>
std::expected<Result, Error> try_fold(const Expression& root, Combine&& combine) {
  struct Frame {
    const Expression* node;
    uint8_t next_slot;
    uint8_t child_results;
  };
  std::vector<Frame> stack{Frame{&root, 0, 0}};
  std::vector<Result> results;
  while (true) {
    Frame& top = stack.back();
    const ChildRef child = walk_detail::next_child(*top.node, top.next_slot);
    if (child.expression != nullptr) {
      ++top.child_results;
      stack.push_back(Frame{child.expression, 0, 0});
      continue;
    }
    const auto first = results.end() - top.child_results;
    std::expected<Result, Error> result = combine(*top.node, std::span<Result>(first, results.end()));
    if (!result) return result;
    results.erase(first, results.end());
    stack.pop_back();
    if (stack.empty()) return result;
    results.push_back(std::move(*result));
  }
}

// Visits `tree` bottom-up, each node once its children have been visited:
// `visit(Expression& node, const Expression* parent)` may change the node in place (the
// parent, null at the root, is not yet visited).
template <class Visit>
void visit_bottom_up(Expression& tree, Visit&& visit) {
  struct Frame {
    Expression* node;
    uint8_t next_slot;
  };
  std::vector<Frame> stack{Frame{&tree, 0}};
  while (!stack.empty()) {
    util::poll_cancellation();
    Frame& top = stack.back();
    Expression& node = *top.node;
    const size_t slot_count = child_slots(node.kind()).size();
    Expression* child = nullptr;
    while (child == nullptr && top.next_slot < slot_count) child = mutable_child_at(node, top.next_slot++);
    if (child != nullptr) {
      stack.push_back(Frame{child, 0});  // the parent's payload is a stable heap block
      continue;
    }
    stack.pop_back();
    visit(node, stack.empty() ? nullptr : static_cast<const Expression*>(stack.back().node));
  }
}

// Rewrites `tree` bottom-up: every node is replaced by `rewrite(Expression&& node)`
// after its children have been replaced. `rewrite` may return the node itself, a new
// node, or one of the node's children.
template <class Rewrite>
Expression rewrite_bottom_up(Expression tree, Rewrite&& rewrite) {
  visit_bottom_up(tree, [&rewrite](Expression& node, const Expression*) { node = rewrite(std::move(node)); });
  return tree;
}

}  // namespace kiv::policy
