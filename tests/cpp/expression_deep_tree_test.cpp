// Tests that trees a million nodes deep (what expanding a quantifier over a million items
// produces) can be built, copied, compared, rendered, written as JSON, walked and
// destroyed. Everything runs on a thread with a 256 KiB stack, so any recursion on depth
// would overflow it.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/expression.h"
#include "policy/expression_json_output.h"
#include "policy/expression_walk.h"
#include "policy/render.h"
#include "small_stack.h"

namespace kiv::policy {
namespace {

using E = Expression;

constexpr size_t kDepth = 1'000'000;

using testing_support::run_on_small_stack;

// ((((true AND c1) AND c2) ...) AND cN), with c_i alternating true and false: the shape
// ForAll expands to.
E left_deep_chain(size_t length) {
  E chain = E::literal(true);
  for (size_t index = 0; index < length; ++index) {
    chain = E::binary(BinaryOp::And, std::move(chain), E::literal(index % 2 == 0));
  }
  return chain;
}

TEST(ExpressionDeepTree, LeftDeepChainOfAMillionNodes) {
  run_on_small_stack([] {
    E chain = left_deep_chain(kDepth);

    // Render: N opening parentheses, the innermost literal, then " AND c)" N times.
    std::string expected_text(kDepth, '(');
    expected_text += "true";
    for (size_t index = 0; index < kDepth; ++index)
      expected_text += index % 2 == 0 ? " AND true)" : " AND false)";
    EXPECT_EQ(render(chain), expected_text);

    // Tagged JSON, compact.
    const std::string opening = R"({"type":"Binary","op":"And","left":)";
    std::string expected_json;
    expected_json.reserve(kDepth * 80);
    for (size_t index = 0; index < kDepth; ++index) expected_json += opening;
    expected_json += R"({"type":"Literal","value":true})";
    for (size_t index = 0; index < kDepth; ++index) {
      expected_json += index % 2 == 0 ? R"(,"right":{"type":"Literal","value":true}})"
                                      : R"(,"right":{"type":"Literal","value":false}})";
    }
    EXPECT_EQ(expression_to_tagged_json(chain), expected_json);

    // Copy and compare; a difference at the very bottom is found.
    E copy = chain;
    EXPECT_EQ(copy, chain);
    E* bottom = &copy;
    while (auto* binary = bottom->get_if<E::Binary>()) bottom = &binary->left;
    *bottom = E::literal(false);
    EXPECT_NE(copy, chain);

    // Walks.
    size_t nodes = fold<size_t>(chain, [](const E&, std::span<size_t> children) {
      size_t total = 1;
      for (size_t child : children) total += child;
      return total;
    });
    EXPECT_EQ(nodes, 2 * kDepth + 1);
    size_t entered = 0;
    struct Counter {
      size_t& entered;
      void enter(const E&) { ++entered; }
    };
    walk(chain, Counter{entered});
    EXPECT_EQ(entered, 2 * kDepth + 1);
    E flipped = rewrite_bottom_up(std::move(copy), [](E node) {
      if (auto* literal = node.get_if<E::Literal>()) return E::literal(!literal->value.get<bool>());
      return node;
    });
    // The outermost right operand was false (the last of an even count) and is now true.
    EXPECT_TRUE(is_literal_bool(flipped.as<E::Binary>().right, true));
    EXPECT_TRUE(is_literal_bool(chain.as<E::Binary>().right, false));

    // Replacing a deep tree tears the old one down without recursion.
    chain = E::variable("x");
    EXPECT_EQ(render(chain), "x");
  });  // `flipped` and the rest are destroyed here, still on the small stack
}

TEST(ExpressionDeepTree, RightDeepAndUnaryChains) {
  run_on_small_stack([] {
    E right_deep = E::literal(uint64_t{0});
    for (size_t index = 0; index < kDepth; ++index) {
      right_deep = E::binary(BinaryOp::Or, E::variable("v"), std::move(right_deep));
    }
    const std::string text = render(right_deep);
    EXPECT_EQ(text.size(), kDepth * std::string("(v OR )").size() + 1);
    EXPECT_TRUE(text.starts_with("(v OR (v OR "));
    EXPECT_EQ(text.substr(text.size() - kDepth - 1), "0" + std::string(kDepth, ')'));

    E negations = E::variable("p");
    for (size_t index = 0; index < kDepth; ++index) negations = E::unary(UnaryOp::Not, std::move(negations));
    E copy = negations;
    EXPECT_EQ(copy, negations);
    EXPECT_EQ(render(negations).size(), kDepth * 4 + 1);
    EXPECT_EQ(expression_to_tagged_json(negations).size(),
              kDepth * std::string(R"({"type":"Unary","op":"Not","operand":})").size() +
                  std::string(R"({"type":"Variable","name":"p"})").size());
  });
}

TEST(ExpressionDeepTree, DeepChainsThroughEveryChildSlot) {
  // Optional slots and slots after optional ones take part in every walk too.
  run_on_small_stack([] {
    constexpr size_t kDepthPerKind = 100'000;
    E tree = E::literal(true);
    for (size_t index = 0; index < kDepthPerKind; ++index) {
      switch (index % 4) {
        case 0:
          tree = E::group_by("g", E::variable("c"), std::move(tree), E::variable("k"), E::literal(true));
          break;
        case 1:
          tree = E::aggregation(AggregateFunction::Count, E::variable("c"), std::nullopt, std::move(tree));
          break;
        case 2:
          tree = E::aggregation_comprehension(AggregateFunction::Sum, "f", E::variable("c"), std::nullopt,
                                              E::literal(true), std::move(tree), std::nullopt);
          break;
        default:
          tree = E::cast(std::move(tree), "kg");
          break;
      }
    }
    E copy = tree;
    EXPECT_EQ(copy, tree);
    EXPECT_FALSE(render(tree).empty());
    EXPECT_FALSE(expression_to_tagged_json(tree).empty());
  });
}

}  // namespace
}  // namespace kiv::policy
