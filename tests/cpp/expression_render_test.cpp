// Tests for the canonical text rendering of expression trees.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/expression.h"
#include "policy/render.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

// Each helper wraps one factory of Expression so that the case tables below stay short; arguments
// are moved into the node.
E var(std::string name) {
  return E::variable(std::move(name));
}
E lit(Json value) {
  return E::literal(std::move(value));
}
E bin(BinaryOp op, E left, E right) {
  return E::binary(op, std::move(left), std::move(right));
}
// The text must be a decimal that util::Decimal::parse accepts, because its result is dereferenced
// without a check.
E quantity(std::string_view value, std::string unit) {
  return E::quantity_literal(*util::Decimal::parse(value), std::move(unit));
}
// Every comprehension built here binds "f" over the variable flows, so each expected text starts
// with "f in flows".
E comprehension(AggregateFunction function, std::optional<WindowSpec> window, E predicate, E projection,
                std::optional<std::string> target_unit) {
  return E::aggregation_comprehension(function, "f", var("flows"), std::move(window), std::move(predicate),
                                      std::move(projection), std::move(target_unit));
}

// One expression paired with the exact text that render must produce for it.
struct RenderCase {
  E expression;
  std::string text;
};

TEST(ExpressionRender, RendersEveryKind) {
  // Builds a new (f.quantity > 0) tree on each call, so several cases can each hold their own
  // copy.
  const auto positive = [] { return bin(BinaryOp::GreaterThan, var("f.quantity"), lit(uint64_t{0})); };
  std::vector<RenderCase> cases;
  // Literals are compact JSON, with the JSON writer's numbers and sorted object keys.
  cases.push_back({lit(true), "true"});
  cases.push_back({lit(nullptr), "null"});
  // A double keeps its decimal point ("5.0"), while an unsigned or signed integer prints as "5" or
  // "-3".
  cases.push_back({lit(5.0), "5.0"});
  cases.push_back({lit(uint64_t{5}), "5"});
  cases.push_back({lit(int64_t{-3}), "-3"});
  cases.push_back({lit(0.1), "0.1"});
  cases.push_back({lit("say \"hi\"\n"), R"("say \"hi\"\n")"});
  cases.push_back({lit(Json::parse(R"([1, "x", [], {}])")), R"([1,"x",[],{}])"});
  cases.push_back({lit(Json::parse(R"({"b": 1, "a": {"d": 2, "c": 3}})")), R"({"a":{"c":3,"d":2},"b":1})"});
  // A quantity keeps the digits exactly as parsed, trailing zero included, and its unit follows
  // unquoted after one space.
  cases.push_back({quantity("100.50", "USD"), "100.50 USD"});
  cases.push_back({quantity("-0.001", "kg"), "-0.001 kg"});
  // A time literal renders as a quoted string, and an interval as interval(...) with both ends
  // quoted and separated by ", ".
  cases.push_back({E::time_literal("2024-01-01T00:00:00Z"), R"("2024-01-01T00:00:00Z")"});
  cases.push_back({E::interval_literal("2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"),
                   R"(interval("2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"))"});
  cases.push_back({var("f.quantity"), "f.quantity"});
  // Without a filter, group_by writes no WHERE; the key follows the colon and the condition goes
  // in braces.
  cases.push_back({E::group_by("f", var("flows"), std::nullopt, var("f.resource"), lit(true)),
                   "group_by(f in flows: f.resource) { true }"});
  // With a filter, WHERE and the rendered filter come between the collection and the colon.
  cases.push_back({E::group_by("f", var("flows"), positive(), var("f.resource"), var("ok")),
                   "group_by(f in flows WHERE (f.quantity > 0): f.resource) { ok }"});
  // Every binary node brings its own parentheses, so a left-nested OR chain renders as nested
  // groups rather than a flat list.
  cases.push_back({bin(BinaryOp::And, lit(true), var("x")), "(true AND x)"});
  cases.push_back({bin(BinaryOp::Or, bin(BinaryOp::Or, var("a"), var("b")), var("c")), "((a OR b) OR c)"});
  // Unary operators write the operator, one space and the operand, with no parentheses; two NOTs
  // stack as "NOT NOT x".
  cases.push_back({E::unary(UnaryOp::Negate, lit(uint64_t{5})), "- 5"});
  cases.push_back({E::unary(UnaryOp::Not, var("x")), "NOT x"});
  cases.push_back({E::unary(UnaryOp::Not, E::unary(UnaryOp::Not, var("x"))), "NOT NOT x"});
  cases.push_back({E::cast(var("weight"), "kg"), R"(weight as "kg")"});
  // The parentheses around a + b come from the binary node itself; cast adds none and quotes the
  // target unit.
  cases.push_back({E::cast(bin(BinaryOp::Plus, var("a"), var("b")), "g"), R"((a + b) as "g")"});
  cases.push_back({E::quantifier(Quantifier::ForAll, "f", var("flows"), positive()),
                   "ForAll(f in flows: (f.quantity > 0))"});
  // The collection may be any expression; a JSON array literal renders compactly as "[1,2]".
  cases.push_back({E::quantifier(Quantifier::ExistsUnique, "e", lit(Json::array({1, 2})), var("e")),
                   "ExistsUnique(e in [1,2]: e)"});
  cases.push_back({E::member_access("order", "total"), "order.total"});
  // A plain aggregation appends an optional field with a dot and an optional filter after WHERE.
  cases.push_back(
      {E::aggregation(AggregateFunction::Count, var("flows"), std::nullopt, std::nullopt), "COUNT(flows)"});
  cases.push_back({E::aggregation(AggregateFunction::Sum, var("flows"), "quantity", std::nullopt),
                   "SUM(flows.quantity)"});
  cases.push_back({E::aggregation(AggregateFunction::Max, var("flows"), std::nullopt, var("flow.ok")),
                   "MAX(flows WHERE flow.ok)"});
  cases.push_back({E::aggregation(AggregateFunction::Avg, var("flows"), "quantity",
                                  bin(BinaryOp::GreaterThan, var("flow.quantity"), lit(10.0))),
                   "AVG(flows.quantity WHERE (flow.quantity > 10.0))"});
  // A predicate of literal true is left out of the text; false and the string "true" below are
  // both still written.
  cases.push_back(
      {comprehension(AggregateFunction::Sum, std::nullopt, lit(true), var("f.quantity"), std::nullopt),
       "SUM(f in flows: f.quantity)"});
  cases.push_back({comprehension(AggregateFunction::Count, std::nullopt, lit(false), var("f"), std::nullopt),
                   "COUNT(f in flows WHERE false: f)"});
  cases.push_back({comprehension(AggregateFunction::Min, std::nullopt, lit("true"), var("f"), std::nullopt),
                   R"(MIN(f in flows WHERE "true": f))"});
  // The window comes first as OVER LAST count "unit", then WHERE, and the target unit goes after
  // the projection as AS "kg".
  cases.push_back(
      {comprehension(AggregateFunction::Sum, WindowSpec{7, "days"}, positive(), var("f.quantity"), "kg"),
       R"(SUM(f in flows OVER LAST 7 "days" WHERE (f.quantity > 0): f.quantity AS "kg"))"});
  // The largest uint64_t window count is written out in full as a plain decimal.
  cases.push_back({comprehension(AggregateFunction::Avg, WindowSpec{18446744073709551615u, "hours"},
                                 lit(true), quantity("1.50", "kg"), std::nullopt),
                   R"(AVG(f in flows OVER LAST 18446744073709551615 "hours": 1.50 kg))"});
  // Names, units and timestamps are written as they are, without escaping.
  cases.push_back({E::cast(var("a\"b"), "k\"g"), R"(a"b as "k"g")"});
  // Each case is checked independently, so one mismatch does not hide the rest.
  for (const RenderCase& c : cases) EXPECT_EQ(render(c.expression), c.text);
}

// Casts each index of kBinaryOpNames to a BinaryOp, which assumes the enum values run from 0 up to
// the size of that table with no gaps.
TEST(ExpressionRender, EveryBinaryOperatorUsesItsToken) {
  for (size_t index = 0; index < kBinaryOpNames.size(); ++index) {
    const auto op = static_cast<BinaryOp>(index);
    EXPECT_EQ(render(bin(op, var("a"), var("b"))), "(a " + std::string(display_token(op)) + " b)");
  }
}

// append_rendering adds to the end of the given string and keeps what was already there, unlike
// render, which returns new text.
TEST(ExpressionRender, AppendsToExistingText) {
  std::string out = "Expression(";
  append_rendering(out, bin(BinaryOp::And, lit(true), var("x")));
  out += ")";
  EXPECT_EQ(out, "Expression((true AND x))");
}

}  // namespace
}  // namespace kiv::policy
