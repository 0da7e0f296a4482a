// Normalization, canonical keys and stable hashes of trees a million nodes deep, on a
// small stack; folding of long chains, checked against the rules applied node by node;
// and the canonical key texts.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/normalization/canonical_key.h"
#include "policy/normalization/normalize.h"
#include "policy/normalization/stable_hash.h"
#include "policy/render.h"
#include "small_stack.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

using testing_support::run_on_small_stack;

TEST(PolicyNormalization, CanonicalKeys) {
  const std::pair<E, std::string> cases[] = {
      {E::literal(Json::object({{"b", 1}, {"a", "x"}})), R"(Lit({"a":"x","b":1}))"},
      {E::quantity_literal(util::Decimal::parse("1.50").value(), "kg"), "Quant(1.50, kg)"},
      {E::interval_literal("s", "e"), "Int(s, e)"},
      {E::binary(BinaryOp::GreaterThan, E::variable("x"), E::time_literal("t")),
       "Bin(GreaterThan, Var(x), Time(t))"},
      {E::unary(UnaryOp::Negate, E::member_access("o", "m")), "Un(Negate, Mem(o, m))"},
      {E::cast(E::variable("x"), "kg"), "Cast(Var(x), kg)"},
      {E::quantifier(Quantifier::ExistsUnique, "f", E::variable("flows"), E::variable("c")),
       "Quant(ExistsUnique, f, Var(flows), Var(c))"},
      {E::group_by("f", E::variable("flows"), std::nullopt, E::variable("k"), E::variable("c")),
       "Group(f, Var(flows), None, Var(k), Var(c))"},
      {E::group_by("f", E::variable("flows"), E::variable("w"), E::variable("k"), E::variable("c")),
       "Group(f, Var(flows), Var(w), Var(k), Var(c))"},
      {E::aggregation(AggregateFunction::Sum, E::variable("flows"), "q", std::nullopt),
       "Agg(Sum, Var(flows), q, None)"},
      {E::aggregation(AggregateFunction::Count, E::variable("flows"), std::nullopt, E::variable("w")),
       "Agg(Count, Var(flows), None, Var(w))"},
      {E::aggregation_comprehension(AggregateFunction::Avg, "f", E::variable("flows"),
                                    WindowSpec{7, "d\"\\\n"}, E::variable("p"), E::variable("v"), "kg"),
       R"(AggComp(Avg, f, Var(flows), WindowSpec { duration: 7, unit: "d\"\\\n" }, Var(p), Var(v), kg))"},
      {E::aggregation_comprehension(AggregateFunction::Min, "f", E::variable("flows"), std::nullopt,
                                    E::variable("p"), E::variable("v"), std::nullopt),
       "AggComp(Min, f, Var(flows), None, Var(p), Var(v), None)"},
  };
  for (const auto& [expression, key] : cases) EXPECT_EQ(canonical_key(expression), key);
}

TEST(PolicyNormalization, MillionNodeTreesOnASmallStack) {
  constexpr size_t kDepth = 1'000'000;
  run_on_small_stack([] {
    // NOT NOT ... (x > 1): pairs of negations vanish, one left flips the comparison
    E negations = E::binary(BinaryOp::GreaterThan, E::variable("x"), E::literal(Json(1)));
    // kDepth + 1 negations is an odd count, so the pairs cancel and one Not is left, which turns >
    // into <=.
    for (size_t level = 0; level < kDepth + 1; ++level)
      negations = E::unary(UnaryOp::Not, std::move(negations));
    const uint64_t deep_hash = stable_hash(negations);
    // Hashing the same tree twice must give the same value.
    EXPECT_EQ(stable_hash(negations), deep_hash);
    // Each Not adds "Un(Not, " before and ")" after, 9 characters in all, around the 31 characters
    // of the comparison's key.
    EXPECT_EQ(canonical_key(negations).size(), (kDepth + 1) * std::string("Un(Not, )").size() +
                                                   std::string("Bin(GreaterThan, Var(x), Lit(1))").size());
    EXPECT_EQ(render(normalize(std::move(negations))), "(x <= 1)");

    // a left-deep chain of minus nodes (not flattened) a million levels deep
    E chain = E::variable("v");
    for (size_t level = 0; level < kDepth; ++level) {
      chain = E::binary(BinaryOp::Minus, std::move(chain), E::literal(Json(1)));
    }
    // Minus chains are neither flattened nor folded. The normalized tree equals its input, and its
    // stored hash must equal the input's stable hash.
    NormalizedExpression normalized = normalized_expression(chain);
    EXPECT_EQ(normalized.expression, chain);
    EXPECT_EQ(normalized.stable_hash, stable_hash(chain));
  });
}

TEST(PolicyNormalization, LongFlattenedChainsAreSorted) {
  // two hundred thousand operands of one OR, given in reverse key order
  constexpr int kOperands = 200'000;
  run_on_small_stack([] {
    // Names are zero-padded to six digits, so key order matches numeric order. The loop appends
    // them from v199998 down to v000000, after the starting v199999.
    E chain = E::variable("v199999");
    for (int index = kOperands - 2; index >= 0; --index) {
      char name[16];
      std::snprintf(name, sizeof name, "v%06d", index);
      chain = E::binary(BinaryOp::Or, std::move(chain), E::variable(name));
    }
    E normalized = normalize(chain);
    const std::string rendered = render(normalized);
    // After sorting, the chain is left-deep in ascending order: 199,999 opening parentheses, then
    // the first two operands.
    EXPECT_TRUE(rendered.starts_with(std::string(kOperands - 1, '(') + "v000000 OR v000001)"))
        << rendered.substr(kOperands - 5, 80);
    EXPECT_TRUE(rendered.ends_with("OR v199999)"));
  });
}

// Random trees whose chains mix constants, repeated operands and subtrees, absorption
// (p AND (p OR q)), different trees with the same canonical key, and left-deep, right-deep
// and bushy chains of every flattened operator.
class TreeMaker {
 public:
  // The seed alone decides every choice, so a failing seed reproduces the same tree.
  explicit TreeMaker(uint32_t seed) : random_(seed) {}

  E tree(int budget) {
    // One time in five, once some subtrees exist, it returns a copy of an earlier one to create
    // repeated operands. Only the first 64 made are kept for reuse.
    if (!made_.empty() && pick(5) == 0) return made_[pick(static_cast<uint32_t>(made_.size()))];
    E made = fresh_tree(budget);
    if (made_.size() < 64) made_.push_back(made);
    return made;
  }

 private:
  // And and Or are listed twice, so they are picked twice as often as the other operators.
  static constexpr BinaryOp kOps[] = {
      BinaryOp::And,      BinaryOp::Or,          BinaryOp::Equal, BinaryOp::NotEqual, BinaryOp::Plus,
      BinaryOp::Multiply, BinaryOp::GreaterThan, BinaryOp::And,   BinaryOp::Or,       BinaryOp::Minus};

  E leaf() {
    // Duplicated names make repeats likely. The names containing "), Var(" splice into canonical
    // keys so that different trees share one key.
    static const char* const kNames[] = {"a", "b", "c", "a", "b", "x", "y), Var(z", "x), Var(y", "z"};
    // Pick 0 gives a boolean literal, pick 1 a key-colliding binary, and the other six picks a
    // variable.
    switch (pick(8)) {
      case 0:
        return E::literal(Json(pick(2) == 0));
      case 1: {
        // Bin(op, Var(x), Var(y), Var(z)) two ways: equal canonical keys, different trees.
        static const BinaryOp kKeyed[] = {BinaryOp::And, BinaryOp::Or, BinaryOp::Plus};
        const BinaryOp keyed = kKeyed[pick(3)];
        return pick(2) == 0 ? E::binary(keyed, E::variable("x), Var(y"), E::variable("z"))
                            : E::binary(keyed, E::variable("x"), E::variable("y), Var(z"));
      }
      default:
        return E::variable(kNames[pick(std::size(kNames))]);
    }
  }

  E fresh_tree(int budget) {
    // Apart from leaves, 1 pick in 8 gives a Not, 3 give a chain and 4 give a binary. For a binary
    // the left subtree gets a budget from 1 to budget - 1 and the right gets the rest.
    if (budget <= 1) return leaf();
    switch (pick(8)) {
      case 0:
        return E::unary(UnaryOp::Not, tree(budget - 1));
      case 1:
      case 2:
      case 3:
        return chain(kOps[pick(std::size(kOps))], budget);
      default: {
        const int left = 1 + static_cast<int>(pick(static_cast<uint32_t>(budget - 1)));
        return E::binary(kOps[pick(std::size(kOps))], tree(left), tree(budget - left));
      }
    }
  }

  // A chain of `op` over small subtrees, nested leftwards, rightwards or both.
  E chain(BinaryOp op, int budget) {
    // Operands of size 1 to 4 are made until the budget is used up. The last may overshoot it.
    std::vector<E> operands;
    while (budget > 0) {
      const int size = 1 + static_cast<int>(pick(4));
      operands.push_back(tree(size));
      budget -= size;
    }
    // Shape 0 nests every operand to the left, shape 1 to the right, and shape 2 chooses at random
    // at each step.
    const uint32_t shape = pick(3);
    E result = std::move(operands[0]);
    for (size_t i = 1; i < operands.size(); ++i) {
      const bool to_the_right = shape == 1 || (shape == 2 && pick(2) == 0);
      result = to_the_right ? E::binary(op, std::move(operands[i]), std::move(result))
                            : E::binary(op, std::move(result), std::move(operands[i]));
    }
    return result;
  }

  // The result is uniform in [0, count - 1], so count must be positive.
  uint32_t pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(random_); }
  std::mt19937 random_;
  std::vector<E> made_;  // subtrees made so far, to repeat
};

TEST(PolicyNormalization, FoldingChainsAgreesWithTheRulesNodeByNode) {
  for (uint32_t seed = 0; seed < 10000; ++seed) {
    TreeMaker maker(seed);
    // Budgets run from 4 to 63 across the 10,000 seeds.
    const E tree = maker.tree(4 + static_cast<int>(seed % 60));
    const E expected = normalization_detail::normalize_node_by_node(tree);
    const E folded = normalize(tree);
    // Rendered texts are compared first for a readable failure. Structural equality then catches
    // trees that render alike.
    ASSERT_EQ(render(folded), render(expected)) << "seed " << seed << ": " << render(tree);
    ASSERT_TRUE(folded == expected) << "seed " << seed;
  }
}

TEST(PolicyNormalization, LongChainsOfClausesCollapseAndAbsorb) {
  // (v0 OR w) AND v0 AND (v1 OR w) AND v1 AND ... AND v0 again: every clause is absorbed by
  // its variable and the repeated variables collapse.
  constexpr int kClauses = 20'000;
  auto name = [](int index) { return fmt::format("v{}", index); };
  E chain = E::binary(BinaryOp::Or, E::variable(name(0)), E::variable("w"));
  // Step i adds (vi OR w) for i > 0, then vi, then v(i / 2). Step 0 starts instead from (v0 OR w)
  // and adds v0 twice.
  for (int index = 0; index < kClauses; ++index) {
    if (index > 0)
      chain = E::binary(BinaryOp::And, std::move(chain),
                        E::binary(BinaryOp::Or, E::variable(name(index)), E::variable("w")));
    chain = E::binary(BinaryOp::And, std::move(chain), E::variable(name(index)));
    chain = E::binary(BinaryOp::And, std::move(chain), E::variable(name(index / 2)));
  }
  const E normalized = normalize(chain);
  // The count starts at 1 for the leftmost leaf. The loop walks down the left spine, and every
  // right child must be a plain variable, leaving exactly the 20,000 distinct variables.
  size_t operands = 1;
  for (const E* node = &normalized; const auto* binary = node->get_if<E::Binary>(); node = &binary->left) {
    ASSERT_EQ(binary->op, BinaryOp::And);
    ASSERT_TRUE(binary->right.is<E::Variable>());
    ++operands;
  }
  EXPECT_EQ(operands, static_cast<size_t>(kClauses));
}

TEST(PolicyNormalization, HashText) {
  // The text is "0x" followed by 16 lowercase hexadecimal digits, zero-padded.
  EXPECT_EQ(hash_text(0), "0x0000000000000000");
  EXPECT_EQ(hash_text(0xABCDEF0123456789ULL), "0xabcdef0123456789");
}

}  // namespace
}  // namespace kiv::policy
