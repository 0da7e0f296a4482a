// Evaluating a graph's own model: expressions to values, metrics to numbers (each metric
// on its own), and the graph's policies one after another.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "policy/evaluation/expression_value.h"
#include "policy/evaluation/graph_policies.h"
#include "policy/evaluation/metric_evaluation.h"
#include "policy/expansion/expander.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

// Entities "A" (attribute capacity 800) and "B", and one kg flow from A to B per quantity.
graph::Graph graph_with_flows(const std::vector<std::string>& quantities) {
  graph::Graph graph;
  graph::Entity from = graph::Entity::make("A");
  graph::set_attribute(from.attributes, "capacity", Json(800));
  graph::Entity to = graph::Entity::make("B");
  graph::Resource resource =
      graph::Resource::make("R", graph::UnitRegistry::global()
                                     .read([](const auto& table) { return table.unit_from_symbol("kg"); })
                                     .value());
  // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros return void and
  // cannot be used in a helper that returns a Graph.
  EXPECT_TRUE(graph.add_entity(from));
  EXPECT_TRUE(graph.add_entity(to));
  EXPECT_TRUE(graph.add_resource(resource));
  for (const std::string& quantity : quantities) {
    // Each quantity string becomes a separate A-to-B flow, parsed as a decimal so values like
    // "1200.50" stay exact; the Count cases below see exactly as many flows as strings were given.
    EXPECT_TRUE(graph.add_flow(
        graph::Flow::make(resource.id, from.id, to.id, util::Decimal::parse(quantity).value())));
  }
  return graph;
}

E flows() {
  // "flows" names the graph's flow collection; an unknown name such as "ships" makes evaluation
  // fail with "Unknown collection".
  return E::variable("flows");
}

E quantity_above(double bound) {
  // A negative bound such as -1 admits every flow built here, since all their quantities are
  // positive.
  return E::binary(BinaryOp::GreaterThan, E::variable("f.quantity"), E::literal(Json(bound)));
}

// `function(f in flows where f.quantity > bound: f.quantity)`.
E over_quantities(AggregateFunction function, double bound) {
  // Binds each flow to "f", keeps those passing quantity_above(bound) and aggregates their
  // f.quantity.
  return E::aggregation_comprehension(function, "f", flows(), std::nullopt, quantity_above(bound),
                                      E::variable("f.quantity"), std::nullopt);
}

E count_flows() {
  // Count takes no field, whereas Sum without a field is refused with "Sum requires a field
  // specification".
  return E::aggregation(AggregateFunction::Count, flows(), std::nullopt, std::nullopt);
}

TEST(ExpressionValue, TakesTheValueOfAggregationsLiteralsAndMembers) {
  const graph::Graph graph = graph_with_flows({"40", "1200.50", "85"});
  struct Case {
    E expression;
    Json value;
  };
  // With quantities 40, 1200.50 and 85: Sum with bound -1 gives 1325.5; bound 50 drops 40 and
  // gives 1285.5; Min with bound 5000 matches nothing and yields JSON null rather than an error;
  // Count is 3, so 3 > 2 is true; a member of a missing entity also yields null.
  const Case cases[] = {
      {over_quantities(AggregateFunction::Sum, -1), Json(1325.5)},
      {over_quantities(AggregateFunction::Sum, 50), Json(1285.5)},
      {over_quantities(AggregateFunction::Min, -1), Json(40.0)},
      {over_quantities(AggregateFunction::Min, 5000), Json()},
      {count_flows(), Json(3)},
      {E::binary(BinaryOp::GreaterThan, count_flows(), E::literal(Json(2))), Json(true)},
      {E::member_access("A", "capacity"), Json(800)},
      {E::member_access("Nobody", "capacity"), Json()},
      {E::literal(Json("text")), Json("text")},
  };
  for (const Case& test : cases) {
    auto value = evaluate_expression_value(test.expression, graph, "default");
    // ASSERT stops this case before *value is read when evaluation failed.
    ASSERT_TRUE(value.has_value()) << value.error().message;
    // Results are compared through util::json_equal, and both sides are dumped on a mismatch.
    EXPECT_TRUE(util::json_equal(*value, test.value)) << value->dump() << " != " << test.value.dump();
  }
}

TEST(ExpressionValue, ReportsWhatHasNoSingleValue) {
  const graph::Graph graph = graph_with_flows({"40"});
  constexpr const char* kNotAValue =
      "Expected a runtime-resolvable expression (literal, member access, or aggregation)";
  struct Case {
    E expression;
    std::string error;
  };
  const Case cases[] = {
      {E::binary(BinaryOp::Plus, count_flows(), count_flows()), kNotAValue},
      {E::quantifier(Quantifier::ForAll, "f", flows(), quantity_above(1)), kNotAValue},
      {E::aggregation(AggregateFunction::Sum, flows(), std::nullopt, std::nullopt),
       "Sum requires a field specification"},
      {E::aggregation(AggregateFunction::Count, E::variable("ships"), std::nullopt, std::nullopt),
       "Unknown collection: ships"},
  };
  for (const Case& test : cases) {
    auto value = evaluate_expression_value(test.expression, graph, "default");
    // The streamed dump is only evaluated when the assertion fails, which is when value does hold
    // something.
    ASSERT_FALSE(value.has_value()) << value->dump();
    EXPECT_EQ(value.error().message, test.error);
  }
  E deep = E::literal(Json(1));
  // The loop runs kMaxEvaluationNesting + 1 times, wrapping one more Negate than the limit allows,
  // so evaluation stops with the nesting error.
  for (size_t level = 0; level <= kMaxEvaluationNesting; ++level)
    deep = E::unary(UnaryOp::Negate, std::move(deep));
  EXPECT_EQ(evaluate_expression_value(deep, graph, "default").error().message,
            "Expression nesting exceeds 256 levels");
}

TEST(MetricEvaluation, EachMetricGivesItsNumberUnknownOrError) {
  graph::Graph graph = graph_with_flows({"40", "1200.50", "85"});
  ASSERT_TRUE(
      graph.add_metric(graph::Metric::make("total", "default", over_quantities(AggregateFunction::Sum, -1))));
  ASSERT_TRUE(
      graph.add_metric(graph::Metric::make("huge", "ops", over_quantities(AggregateFunction::Max, 5000))));
  ASSERT_TRUE(graph.add_metric(graph::Metric::make(
      "busy", "default", E::binary(BinaryOp::GreaterThan, count_flows(), E::literal(Json(2))))));
  ASSERT_TRUE(graph.add_metric(graph::Metric::make("label", "default", E::member_access("A", "name"))));
  ASSERT_TRUE(graph.add_metric(graph::Metric::make("flows", "default", count_flows())));
  ASSERT_TRUE(graph.add_metric(graph::Metric::make(
      "weight", "default", E::quantity_literal(util::Decimal::parse("2.5").value(), "kg"))));

  const std::vector<MetricOutcome> outcomes = evaluate_metrics(graph);
  // One outcome comes back per metric, in insertion order, including failing ones and the one in
  // namespace "ops".
  ASSERT_EQ(outcomes.size(), 6u);
  std::vector<std::string> names;
  for (const MetricOutcome& outcome : outcomes) names.push_back(outcome.metric->name);
  EXPECT_EQ(names, (std::vector<std::string>{"total", "huge", "busy", "label", "flows", "weight"}));

  // Summing kg flows yields 1325.5 with no unit attached, unlike the quantity literal in
  // outcomes[5].
  EXPECT_EQ(outcomes[0].value.value()->value.to_string(), "1325.5");
  EXPECT_FALSE(outcomes[0].value.value()->unit.has_value());
  // A successful outcome holding an empty value means unknown: Max over flows above 5000 matches
  // none.
  EXPECT_FALSE(outcomes[1].value.value().has_value());
  // Boolean and string results are errors for a metric, even though evaluate_expression_value
  // accepts them.
  EXPECT_EQ(outcomes[2].value.error().message, "Metric expression yields a boolean, not a number");
  EXPECT_EQ(outcomes[3].value.error().message, "Metric expression yields a string, not a number");
  EXPECT_EQ(outcomes[4].value.value()->value.to_string(), "3");
  EXPECT_EQ(outcomes[5].value.value()->value.to_string(), "2.5");
  EXPECT_EQ(outcomes[5].value.value()->unit, "kg");
}

Policy named(std::string name, std::string namespace_name, E expression) {
  return Policy::make(std::move(name), std::move(namespace_name), std::move(expression));
}

TEST(GraphPolicies, EvaluatesEveryPolicyInOrderAndKeepsGoingPastErrors) {
  graph::Graph graph = graph_with_flows({"40", "1200.50"});
  // Two policies share the name "small" in different namespaces; both are kept and the name filter
  // below returns both.
  ASSERT_TRUE(graph.add_policy(
      named("small", "default", E::quantifier(Quantifier::ForAll, "f", flows(), quantity_above(1000)))));
  ASSERT_TRUE(graph.add_policy(named("broken", "default", count_flows())));
  ASSERT_TRUE(graph.add_policy(
      named("some", "default", E::quantifier(Quantifier::Exists, "f", flows(), quantity_above(1000)))));
  ASSERT_TRUE(graph.add_policy(named("small", "ops", E::literal(Json()))));

  // std::nullopt means no name filter, so every policy is evaluated.
  auto outcomes = evaluate_graph_policies(graph, std::nullopt);
  ASSERT_TRUE(outcomes.has_value());
  ASSERT_EQ(outcomes->size(), 4u);
  const auto& all = *outcomes;
  EXPECT_EQ(all[0].policy->name, "small");
  // With flows 40 and 1200.50, ForAll quantity > 1000 fails on 40, so the policy is false and
  // carries one violation.
  EXPECT_EQ(all[0].result.value().is_satisfied_tristate, false);
  EXPECT_EQ(all[0].result.value().violations.at(0).message, "Policy 'small' was violated");
  // A bare aggregation is refused as a policy, and this error does not stop the following policies
  // from being evaluated.
  EXPECT_EQ(all[1].result.error().message,
            "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)");
  // Exists succeeds on the 1200.50 flow.
  EXPECT_EQ(all[2].result.value().is_satisfied_tristate, true);
  EXPECT_EQ(all[3].policy->namespace_name, "ops");
  // A null literal gives neither true nor false: the tristate is empty.
  EXPECT_FALSE(all[3].result.value().is_satisfied_tristate.has_value());

  // The same outcomes as evaluating each policy alone.
  for (const PolicyOutcome& outcome : all) {
    // Cross-checks the batch results against evaluate_policy, which takes one policy and the
    // graph.
    auto alone = evaluate_policy(*outcome.policy, graph);
    ASSERT_EQ(alone.has_value(), outcome.result.has_value());
    if (alone) {
      EXPECT_EQ(alone->is_satisfied_tristate, outcome.result->is_satisfied_tristate);
    }
  }

  auto small = evaluate_graph_policies(graph, "small");
  ASSERT_TRUE(small.has_value());
  // Filtering by name matches across namespaces, and results keep insertion order.
  ASSERT_EQ(small->size(), 2u);
  EXPECT_EQ((*small)[0].policy->namespace_name, "default");
  EXPECT_EQ((*small)[1].policy->namespace_name, "ops");

  // Name matching is case-sensitive, and a name with no match is an error rather than an empty
  // list; an empty graph with no filter is an empty success.
  EXPECT_EQ(evaluate_graph_policies(graph, "Small").error().message, "No policy named 'Small'");
  EXPECT_TRUE(evaluate_graph_policies(graph::Graph(), std::nullopt).value().empty());
}

TEST(GraphPolicies, FollowTheGraphsEvaluationMode) {
  graph::Graph graph = graph_with_flows({"40"});
  ASSERT_TRUE(graph.add_policy(named("unknown", "default", E::literal(Json()))));
  auto three_valued = evaluate_graph_policies(graph, std::nullopt).value();
  // By default an unknown policy result stays an empty tristate.
  EXPECT_EQ(three_valued[0].result.value().is_satisfied_tristate, std::nullopt);
  // After set_evaluation_mode(false), the same null policy becomes an error. evaluate_policy
  // reports the same message, so both paths follow the mode stored on the graph.
  graph.set_evaluation_mode(false);
  auto strict = evaluate_graph_policies(graph, std::nullopt).value();
  ASSERT_FALSE(strict[0].result.has_value());
  EXPECT_EQ(strict[0].result.error().message, evaluate_policy(*strict[0].policy, graph).error().message);
}

}  // namespace
}  // namespace kiv::policy
