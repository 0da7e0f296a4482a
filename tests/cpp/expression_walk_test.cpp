// Tests for the iterative tree walks: the depth-first tour, folds and bottom-up rewrites.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "policy/expression.h"
#include "policy/expression_walk.h"
#include "policy/render.h"

namespace kiv::policy {
namespace {

using E = Expression;

// Shorthand factories for variables and binary nodes used by the walk tests.
E var(std::string name) {
  return E::variable(std::move(name));
}
E bin(BinaryOp op, E left, E right) {
  return E::binary(op, std::move(left), std::move(right));
}

// Records the callbacks of `walk` as text.
struct TourRecorder {
  // The callbacks in the order the walk made them, one string per call.
  std::vector<std::string> events;
  // When set, enter refuses to descend into Cast nodes.
  bool skip_cast_operands = false;
  // When set, before_child refuses every child in the Right slot.
  bool skip_right_children = false;

  // A variable is labelled by its name; any other node by the name of its kind.
  static std::string label(const E& node) {
    if (const auto* variable = node.get_if<E::Variable>()) return variable->name;
    return std::string(name_of(node.kind()));
  }
  // A false return makes the walk skip the node's children while still calling leave for it.
  bool enter(const E& node) {
    events.push_back("enter " + label(node));
    return !(skip_cast_operands && node.kind() == ExpressionKind::Cast);
  }
  void leave(const E& node) { events.push_back("leave " + label(node)); }
  // A false return skips that child: it gets neither enter nor the matching after_child call.
  bool before_child(const E&, ChildSlot slot, const E&) {
    events.push_back("before " + std::string(name_of(slot)));
    return !(skip_right_children && slot == ChildSlot::Right);
  }
  void after_child(const E&, ChildSlot slot, const E&) {
    events.push_back("after " + std::string(name_of(slot)));
  }
};

TEST(ExpressionWalk, TourVisitsPresentChildrenInSlotOrder) {
  // The absent filter slot of group_by produces no events at all; the present slots come in the
  // order collection, key, condition.
  E tree = E::group_by("v", var("c"), std::nullopt, var("k"), E::cast(var("x"), "kg"));
  TourRecorder recorder;
  walk(tree, recorder);
  const std::vector<std::string> expected = {
      "enter GroupBy", "before collection", "enter c",      "leave c",   "after collection",
      "before key",    "enter k",           "leave k",      "after key", "before condition",
      "enter Cast",    "before operand",    "enter x",      "leave x",   "after operand",
      "leave Cast",    "after condition",   "leave GroupBy"};
  EXPECT_EQ(recorder.events, expected);
}

TEST(ExpressionWalk, VisitorsCanSkipSubtreesAndChildren) {
  E tree = bin(BinaryOp::And, E::cast(var("x"), "kg"), var("y"));
  TourRecorder recorder;
  recorder.skip_cast_operands = true;
  recorder.skip_right_children = true;
  walk(tree, recorder);
  // The Cast is entered and left with no operand events, and the refused right child gets "before
  // right" and nothing after it.
  const std::vector<std::string> expected = {"enter Binary", "before left",  "enter Cast",  "leave Cast",
                                             "after left",   "before right", "leave Binary"};
  EXPECT_EQ(recorder.events, expected);
}

// The fold runs bottom-up and passes the results of the present children in slot order; the field
// name "q" is not a child, so the aggregation gets two results.
TEST(ExpressionWalk, FoldCombinesChildResultsInSlotOrder) {
  E tree =
      E::aggregation(AggregateFunction::Sum, var("flows"), "q", bin(BinaryOp::Minus, var("a"), var("b")));
  // Each node becomes its label followed by its children's results in brackets, so leaves stay
  // bare.
  const std::string text = fold<std::string>(tree, [](const E& node, std::span<std::string> children) {
    std::string out = TourRecorder::label(node);
    if (!children.empty()) {
      out += "[";
      for (size_t i = 0; i < children.size(); ++i) out += (i ? "," : "") + children[i];
      out += "]";
    }
    return out;
  });
  EXPECT_EQ(text, "Aggregation[flows,Binary[a,b]]");
  // Counts the collection and the filter; the COUNT below has no filter, so only its collection
  // counts.
  EXPECT_EQ(present_child_count(tree), 2u);
  EXPECT_EQ(
      present_child_count(E::aggregation(AggregateFunction::Count, var("f"), std::nullopt, std::nullopt)),
      1u);
}

// The callback is called in post-order, so "a" and then "bad" are combined; the error stops the
// fold before "late" or either Plus is reached.
TEST(ExpressionWalk, TryFoldStopsAtTheFirstError) {
  E tree = bin(BinaryOp::Plus, bin(BinaryOp::Plus, var("a"), var("bad")), var("late"));
  std::vector<std::string> combined;
  auto result = try_fold<int, std::string>(
      tree, [&](const E& node, std::span<int> children) -> std::expected<int, std::string> {
        const std::string label = TourRecorder::label(node);
        combined.push_back(label);
        // Returning an unexpected value is what ends the fold with this error.
        if (label == "bad") return std::unexpected("bad variable");
        int total = 1;
        for (int child : children) total += child;
        return total;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "bad variable");
  EXPECT_EQ(combined, (std::vector<std::string>{"a", "bad"}));

  // Each node counts as 1 plus the sum of its children, so a Plus over two variables gives 1 + 1 +
  // 1 = 3.
  auto counted =
      try_fold<int, std::string>(bin(BinaryOp::Plus, var("a"), var("b")),
                                 [](const E&, std::span<int> children) -> std::expected<int, std::string> {
                                   int total = 1;
                                   for (int child : children) total += child;
                                   return total;
                                 });
  EXPECT_EQ(counted, 3);
}

TEST(ExpressionWalk, RewriteBottomUpSeesRewrittenChildren) {
  // Removes double negations and renames x to y; the outer NOT NOT only becomes
  // removable after the inner rewrite.
  E tree = E::unary(UnaryOp::Not,
                    E::unary(UnaryOp::Not, bin(BinaryOp::And, var("x"),
                                               E::unary(UnaryOp::Not, E::unary(UnaryOp::Not, var("z"))))));
  // The callback takes each node by value after its children have been rewritten and returns the
  // node that takes its place.
  E rewritten = rewrite_bottom_up(std::move(tree), [](E node) -> E {
    // Renaming x happens at the leaf, before any of its parents is visited.
    if (auto* variable = node.get_if<E::Variable>(); variable != nullptr && variable->name == "x")
      return var("y");
    // A NOT whose operand is also a NOT is replaced by that inner operand; the outer pair only
    // meets this test once the pair below it has been removed.
    if (auto* outer = node.get_if<E::Unary>(); outer != nullptr && outer->op == UnaryOp::Not) {
      if (auto* inner = outer->operand.get_if<E::Unary>(); inner != nullptr && inner->op == UnaryOp::Not) {
        // Moving the operand out is allowed because the callback owns its node.
        return std::move(inner->operand);
      }
    }
    return node;
  });
  EXPECT_EQ(render(rewritten), "(y AND z)");
}

}  // namespace
}  // namespace kiv::policy
