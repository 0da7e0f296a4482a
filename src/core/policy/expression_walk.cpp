// The child slots of each expression kind and access to the children in them.
#include "policy/expression_walk.h"

#include <algorithm>

namespace kiv::policy {
namespace {

using enum ChildSlot;

// Each slot list must stay in the same order as the index cases in child_pointer, because child_at
// pairs the slot at an index with child_pointer at that same index; for example, GroupBy index 1
// is Filter in both.
constexpr std::array<ChildSlot, 4> kGroupBySlots = {Collection, Filter, Key, Condition};
constexpr std::array<ChildSlot, 2> kBinarySlots = {Left, Right};
constexpr std::array<ChildSlot, 1> kOperandSlots = {Operand};
constexpr std::array<ChildSlot, 2> kQuantifierSlots = {Collection, Condition};
constexpr std::array<ChildSlot, 2> kAggregationSlots = {Collection, Filter};
constexpr std::array<ChildSlot, 3> kComprehensionSlots = {Collection, Predicate, Projection};

// Gives null for an empty optional and the contained expression's address otherwise. It is a
// template so that it serves both const and writable optionals.
template <class Optional>
auto* pointer_to(Optional& child) {
  return child.has_value() ? &*child : nullptr;
}

// The child in slot `index`, as a pointer that is null for an absent optional child.
// Shared by the const and the writable accessors.
template <class ExpressionRef>
auto* child_pointer(ExpressionRef& node, size_t index) {
  using Node = std::remove_reference_t<ExpressionRef>;
  using Pointer = std::conditional_t<std::is_const_v<Node>, const Expression*, Expression*>;
  // Every branch of the lambda returns the same Pointer type, so the const accessor gets a const
  // pointer and the writable one gets a plain pointer.
  return node.visit([index](auto& payload) -> Pointer {
    using Payload = std::remove_cvref_t<decltype(payload)>;
    if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
      switch (index) {
        case 0:
          return &payload.collection;
        case 1:
          return pointer_to(payload.filter);
        case 2:
          return &payload.key;
        default:
          // For GroupBy, index 3 is the condition slot.
          return &payload.condition;
      }
    } else if constexpr (std::is_same_v<Payload, Expression::Binary>) {
      return index == 0 ? &payload.left : &payload.right;
    } else if constexpr (std::is_same_v<Payload, Expression::Unary> ||
                         std::is_same_v<Payload, Expression::Cast>) {
      return &payload.operand;
    } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
      return index == 0 ? &payload.collection : &payload.condition;
    } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
      return index == 0 ? &payload.collection : pointer_to(payload.filter);
    } else if constexpr (std::is_same_v<Payload, Expression::AggregationComprehension>) {
      switch (index) {
        case 0:
          return &payload.collection;
        case 1:
          return &payload.predicate;
        default:
          return &payload.projection;
      }
    } else {
      // Leaf kinds have no children; child_slots gives them an empty span, so a walk never asks
      // for an index here.
      return nullptr;
    }
  });
}

}  // namespace

// The names follow the declaration order of ChildSlot, so the enum value is the array index; for
// example, Operand (6) gives "operand".
std::string_view name_of(ChildSlot slot) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "collection", "filter", "key", "condition", "left", "right", "operand", "predicate", "projection"};
  return kNames[static_cast<size_t>(slot)];
}

// The spans point at namespace-scope constexpr arrays, so they stay valid after return. Kinds
// without children get an empty span.
std::span<const ChildSlot> child_slots(ExpressionKind kind) {
  switch (kind) {
    case ExpressionKind::GroupBy:
      return kGroupBySlots;
    case ExpressionKind::Binary:
      return kBinarySlots;
    case ExpressionKind::Unary:
    case ExpressionKind::Cast:
      return kOperandSlots;
    case ExpressionKind::Quantifier:
      return kQuantifierSlots;
    case ExpressionKind::Aggregation:
      return kAggregationSlots;
    case ExpressionKind::AggregationComprehension:
      return kComprehensionSlots;
    default:
      return {};
  }
}

// The caller must keep index below child_slots(node.kind()).size(), because the span is indexed
// without a check.
ChildRef child_at(const Expression& node, size_t index) {
  return ChildRef{child_slots(node.kind())[index], child_pointer(node, index)};
}

// A leaf's combine sees no children and returns 0 + 1 = 1. A Binary over two leaves returns max(1,
// 1) + 1 = 2.
size_t expression_depth(const Expression& root) {
  return fold<size_t>(root, [](const Expression&, std::span<size_t> children) {
    size_t deepest = 0;
    for (size_t child : children) deepest = std::max(deepest, child);
    return deepest + 1;
  });
}

Expression* mutable_child_at(Expression& node, size_t index) {
  return child_pointer(node, index);
}

// Counts only non-null children; for example, an Aggregation without a filter has 2 slots but
// gives 1.
size_t present_child_count(const Expression& node) {
  size_t count = 0;
  const size_t slot_count = child_slots(node.kind()).size();
  for (size_t index = 0; index < slot_count; ++index) {
    if (child_pointer(node, index) != nullptr) ++count;
  }
  return count;
}

}  // namespace kiv::policy
