// Policy expansion and evaluation over hand-built graphs: the expanded tree of
// quantifiers, patterns (which only the core can add), nesting limits, and quantifiers
// over many flows evaluated on a small stack.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/expansion/expander.h"
#include "policy/render.h"
#include "small_stack.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

using testing_support::run_on_small_stack;

// Two entities and `quantities.size()` flows of kg between them.
graph::Graph graph_with_flows(const std::vector<double>& quantities) {
  // The helper asserts each addition with EXPECT_TRUE and not ASSERT, so a refused entity,
  // resource or flow marks the test failed but still returns the graph.
  graph::Graph graph;
  graph::Entity from = graph::Entity::make("A");
  graph::Entity to = graph::Entity::make("B");
  // The unit comes from the global registry's "kg" symbol, and `.value()` requires that the symbol
  // is registered.
  graph::Resource resource =
      graph::Resource::make("R", graph::UnitRegistry::global()
                                     .read([](const auto& table) { return table.unit_from_symbol("kg"); })
                                     .value());
  EXPECT_TRUE(graph.add_entity(from));
  EXPECT_TRUE(graph.add_entity(to));
  EXPECT_TRUE(graph.add_resource(resource));
  // Each quantity becomes its own flow from A to B, added in the order given, so the flow order in
  // expanded chains follows the vector.
  for (double quantity : quantities) {
    EXPECT_TRUE(graph.add_flow(
        graph::Flow::make(resource.id, from.id, to.id, util::Decimal::from_double(quantity).value())));
  }
  return graph;
}

// Builds `variable > threshold` with the threshold as a JSON double literal, so 10 becomes 10.0.
E above(std::string variable, double threshold) {
  return E::binary(BinaryOp::GreaterThan, E::variable(std::move(variable)), E::literal(Json(threshold)));
}

// Binds "f" to each item of the variable "flows". With graph_with_flows({20, 5}), expansion yields
// one clause per flow.
E over_flows(Quantifier quantifier, E condition) {
  return E::quantifier(quantifier, "f", E::variable("flows"), std::move(condition));
}

TEST(PolicyExpansion, QuantifiersBecomeUnfoldedChains) {
  graph::Graph graph = graph_with_flows({20, 5});
  struct Case {
    E expression;
    std::string expanded;
  };
  // ForAll starts its chain from true and Exists from false, then adds one clause per flow, nested
  // to the left. For 20 and 5 against 10 this gives true, true, false. ExistsUnique folds to a
  // single literal, and exactly one of 20 and 5 exceeds 10. Null propagates unless the other side
  // decides the result (false AND null is false). Equality is numeric (5 equals 5.0) with no
  // string coercion. Plus, Not and cast stay unfolded.
  const Case cases[] = {
      {over_flows(Quantifier::ForAll, above("f.quantity", 10)), "((true AND true) AND false)"},
      {over_flows(Quantifier::Exists, above("f.quantity", 10)), "((false OR true) OR false)"},
      {over_flows(Quantifier::ForAll, E::variable("f.quantity")), "((true AND 20.0) AND 5.0)"},
      {over_flows(Quantifier::ExistsUnique, above("f.quantity", 10)), "true"},
      // a condition that stays a tree is not true: only the literal one counts
      {E::quantifier(Quantifier::ExistsUnique, "x",
                     E::literal(Json::array({Json::array(), Json::array({1})})),
                     E::quantifier(Quantifier::ForAll, "y", E::variable("x"), E::variable("unbound"))),
       "true"},
      {E::quantifier(Quantifier::ForAll, "x", E::literal(Json::array()), E::literal(Json(false))), "true"},
      {E::quantifier(Quantifier::Exists, "x", E::literal(Json::array()), E::literal(Json(true))), "false"},
      {E::binary(BinaryOp::And, E::literal(Json(false)), E::literal(Json())), "false"},
      {E::binary(BinaryOp::Or, E::literal(Json(true)), E::literal(Json())), "true"},
      {E::binary(BinaryOp::And, E::literal(Json(true)), E::literal(Json())), "null"},
      {E::binary(BinaryOp::GreaterThan, E::literal(Json()), E::literal(Json(3))), "null"},
      {E::binary(BinaryOp::Equal, E::literal(Json(5)), E::literal(Json(5.0))), "true"},
      {E::binary(BinaryOp::Equal, E::literal(Json("5")), E::literal(Json(5))), "false"},
      {E::binary(BinaryOp::Plus, E::literal(Json(1)), E::literal(Json(2))), "(1 + 2)"},
      {E::unary(UnaryOp::Not, E::literal(Json(true))), "NOT true"},
      {E::cast(E::variable("f"), "kg"), "f as \"kg\""},
  };
  for (const Case& c : cases) {
    auto expanded = expand_expression(c.expression, graph);
    // ASSERT stops at the first case that fails to expand and prints the rendered input with the
    // expansion error.
    ASSERT_TRUE(expanded) << render(c.expression) << ": " << expanded.error().message;
    EXPECT_EQ(render(*expanded), c.expanded) << render(c.expression);
  }
}

// The graph holds a single pattern named "Email", registered only in the given namespace.
// `.value()` requires that the regex is accepted.
graph::Graph graph_with_pattern(std::string regex, std::string namespace_name) {
  graph::Graph graph;
  EXPECT_TRUE(
      graph.add_pattern(graph::Pattern::make("Email", std::move(namespace_name), std::move(regex)).value()));
  return graph;
}

// Wraps the expression in a policy named "p". Its namespace decides which patterns `Matches` can
// find.
Evaluated<EvaluationResult> evaluate(const E& expression, const graph::Graph& graph,
                                     std::string namespace_name) {
  Policy policy = Policy::make("p", std::move(namespace_name), expression);
  return evaluate_policy(policy, graph);
}

TEST(PolicyEvaluation, MatchesSearchesThePatternOfThePolicysNamespace) {
  graph::Graph graph = graph_with_pattern("[a-z]+@example", "sales");
  struct Case {
    std::string text;
    std::string namespace_name;
    bool three_valued;
    std::string outcome;  // "true", "false" or an error
  };
  // The cases show three things. The search is unanchored, since text around the address still
  // matches. Matching is case sensitive, since uppercase does not match the lowercase class. A
  // namespace without the pattern gives the same error in both modes.
  const Case cases[] = {
      {"mail: bob@example.com", "sales", true, "true"},  // unanchored
      {"mail: bob@example.com", "sales", false, "true"},
      {"BOB@EXAMPLE", "sales", false, "false"},
      {"bob@example", "default", false, "Pattern 'Email' not found in namespace 'default'"},
      {"bob@example", "default", true, "Pattern 'Email' not found in namespace 'default'"},
  };
  for (const Case& c : cases) {
    // The mode is stored on the shared graph, so every case sets it before evaluating.
    graph.set_evaluation_mode(c.three_valued);
    E expression = E::binary(BinaryOp::Matches, E::literal(Json(c.text)), E::literal(Json("Email")));
    auto result = evaluate(expression, graph, c.namespace_name);
    // Success and error are folded into one string, so one comparison covers both kinds of
    // expected outcome.
    const std::string outcome = result ? (result->is_satisfied ? "true" : "false") : result.error().message;
    EXPECT_EQ(outcome, c.outcome) << c.text << " in " << c.namespace_name;
  }
}

TEST(PolicyEvaluation, NestingBeyondTheLimitIsAnError) {
  graph::Graph graph;
  E deep = E::literal(Json(true));
  // The literal plus kMaxEvaluationNesting - 1 Not nodes is exactly the limit's depth and must
  // evaluate. The single extra Not below must fail.
  for (size_t level = 1; level < kMaxEvaluationNesting; ++level)
    deep = E::unary(UnaryOp::Not, std::move(deep));
  EXPECT_TRUE(evaluate(deep, graph, "default"));
  deep = E::unary(UnaryOp::Not, std::move(deep));
  auto result = evaluate(deep, graph, "default");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Expression nesting exceeds 256 levels");
}

// 200,000 flows: quantifier chains are held flat, so their length never reaches the stack.
TEST(PolicyEvaluation, LongChainsEvaluateOnASmallStack) {
  // All 200,000 flows have quantity 1.0 except the one at index 123,456. That single negative flow
  // makes ForAll over > 0 false. It also leaves 199,999 flows above 0.5, so ExistsUnique is false.
  std::vector<double> quantities(200'000, 1.0);
  quantities[123'456] = -1.0;
  graph::Graph graph = graph_with_flows(quantities);
  run_on_small_stack([&] {
    // Both modes run, because two-valued and three-valued evaluation may take different paths
    // through the chain.
    for (bool three_valued : {true, false}) {
      graph.set_evaluation_mode(three_valued);
      auto all = evaluate(over_flows(Quantifier::ForAll, above("f.quantity", 0)), graph, "default");
      ASSERT_TRUE(all);
      EXPECT_EQ(all->is_satisfied_tristate, std::optional<bool>(false));
      auto unique =
          evaluate(over_flows(Quantifier::ExistsUnique, above("f.quantity", 0.5)), graph, "default");
      ASSERT_TRUE(unique);
      EXPECT_FALSE(unique->is_satisfied);
    }
    // the materialized chain is 200,000 levels deep and must also be rendered and dropped
    auto expanded = expand_expression(over_flows(Quantifier::Exists, above("f.quantity", 0)), graph);
    ASSERT_TRUE(expanded);
    // "false", then "(" ... " OR true)" per flow, one of them " OR false)"
    EXPECT_EQ(render(*expanded).size(), 5 + 200'000 * 10 + 1);
  });
}

TEST(PolicyEvaluation, ChainErrorsFollowEvaluationOrder) {
  // There are no flows, and two-valued mode is used. Only the literal arrays below feed the
  // quantifiers.
  graph::Graph graph = graph_with_flows({});
  graph.set_evaluation_mode(false);
  // conditions: x AND y for x in [true, null, 3]; the second fails before the third
  E condition = E::binary(BinaryOp::And, E::variable("x"), E::variable("unbound"));
  E expression =
      E::quantifier(Quantifier::ForAll, "x", E::literal(Json::array({true, nullptr, 3})), condition);
  // The expected message is the unbound variable's. The failure comes from the first item whose
  // condition cannot be evaluated, not from any later item.
  auto result = evaluate(expression, graph, "default");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Cannot evaluate unexpanded variable: unbound");
  // an expansion error of a later item wins over evaluation errors of earlier ones
  E mixed = E::quantifier(Quantifier::ForAll, "x", E::literal(Json::array({nullptr, "a"})),
                          E::binary(BinaryOp::GreaterThan, E::variable("x"), E::literal(Json(1))));
  // Expanding "a" > 1 fails, while null > 1 expands to null. The expansion error is reported, so
  // the whole chain is expanded before its items are evaluated.
  result = evaluate(mixed, graph, "default");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Left operand is not numeric");
}

}  // namespace
}  // namespace kiv::policy
