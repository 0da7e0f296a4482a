// Shared expression parts: nodes join parts without copying them, materializing gives the
// plain tree, and neither materializing nor destroying recurses on depth.
#include <gtest/gtest.h>

#include "policy/render.h"
#include "policy/shared_expression.h"
#include "small_stack.h"

namespace kiv::policy {
namespace {

SharedExpression variable(const char* name) {
  return SharedExpression(Expression::variable(name));
}

SharedExpression binary(BinaryOp op, SharedExpression left, SharedExpression right) {
  return SharedExpression::node(
      Expression::binary(op, SharedExpression::placeholder(), SharedExpression::placeholder()),
      {std::move(left), std::move(right)});
}

TEST(SharedExpression, ChildrenFillThePresentSlotsInOrder) {
  const SharedExpression a = variable("a");
  const SharedExpression both = binary(BinaryOp::And, a, variable("b"));
  EXPECT_EQ(render(both.materialize()), "(a AND b)");
  // One part in several trees; the earlier tree is unaffected.
  const SharedExpression twice = binary(BinaryOp::Or, both, both);
  EXPECT_EQ(render(twice.materialize()), "((a AND b) OR (a AND b))");
  EXPECT_EQ(render(both.materialize()), "(a AND b)");

  // An absent optional slot takes no child: collection, key and condition of a group-by.
  const SharedExpression grouped = SharedExpression::node(
      Expression::group_by("g", SharedExpression::placeholder(), std::nullopt, SharedExpression::placeholder(),
                           SharedExpression::placeholder()),
      {variable("flows"), variable("k"), variable("c")});
  EXPECT_EQ(grouped.materialize(),
            Expression::group_by("g", Expression::variable("flows"), std::nullopt, Expression::variable("k"),
                                 Expression::variable("c")));
}

TEST(SharedExpression, AMillionLinkChainIsBuiltMaterializedAndFreedOnASmallStack) {
  testing_support::run_on_small_stack([] {
    SharedExpression chain = variable("x");
    for (int i = 0; i < 1'000'000; ++i) chain = binary(BinaryOp::And, std::move(chain), variable("y"));
    const Expression tree = chain.materialize();
    EXPECT_EQ(tree.kind(), ExpressionKind::Binary);
    const Expression* left = &tree;
    size_t depth = 0;
    while (const auto* node = left->get_if<Expression::Binary>()) {
      left = &node->left;
      ++depth;
    }
    EXPECT_EQ(depth, 1'000'000u);
  });
}

}  // namespace
}  // namespace kiv::policy
