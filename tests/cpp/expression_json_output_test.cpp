// Tests for the tagged JSON output form of expression trees.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/expression.h"
#include "policy/expression_json_output.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

// Wraps the named constructor so each case below stays short; the tests that follow build every
// leaf with this helper and lit.
E var(std::string name) {
  return E::variable(std::move(name));
}
E lit(Json value) {
  return E::literal(std::move(value));
}

// Pairs one expression tree with the exact compact text it must serialize to, so a single loop can
// check every case.
struct OutputCase {
  E expression;
  std::string json;
};

// Each node writes "type" first and then its fields in declaration order. Optional fields that are
// absent are left out rather than written as null, as the GroupBy, Aggregation and
// AggregationComprehension pairs show.
TEST(ExpressionTaggedJson, WritesEveryKindWithFieldsInDeclarationOrder) {
  std::vector<OutputCase> cases;
  // The input object lists "z" before "a" but the output has "a" first, so literal object members
  // come out in sorted key order rather than input order.
  cases.push_back({lit(Json::parse(R"({"z": [1, 2.5, null], "a": "x"})")),
                   R"({"type":"Literal","value":{"a":"x","z":[1,2.5,null]}})"});
  // A double literal keeps its decimal point ("5.0"), while the unsigned integer literal in the
  // Binary case below writes as plain 1.
  cases.push_back({lit(5.0), R"({"type":"Literal","value":5.0})"});
  // The decimal is written as a JSON string, which keeps its scale exactly ("100.50" rather than
  // 100.5).
  cases.push_back({E::quantity_literal(*util::Decimal::parse("100.50"), "USD"),
                   R"({"type":"QuantityLiteral","value":"100.50","unit":"USD"})"});
  cases.push_back({E::time_literal("2024-01-01T00:00:00Z"),
                   R"({"type":"TimeLiteral","timestamp":"2024-01-01T00:00:00Z"})"});
  cases.push_back({E::interval_literal("a", "b"), R"({"type":"IntervalLiteral","start":"a","end":"b"})"});
  cases.push_back({var("f.quantity"), R"({"type":"Variable","name":"f.quantity"})"});
  // With std::nullopt as the filter, the "filter" member disappears entirely; the next case shows
  // where it sits, between "collection" and "key", once present.
  cases.push_back({E::group_by("f", var("flows"), std::nullopt, var("k"), lit(true)),
                   R"({"type":"GroupBy","variable":"f","collection":{"type":"Variable","name":"flows"},)"
                   R"("key":{"type":"Variable","name":"k"},"condition":{"type":"Literal","value":true}})"});
  cases.push_back({E::group_by("f", var("flows"), var("p"), var("k"), lit(true)),
                   R"({"type":"GroupBy","variable":"f","collection":{"type":"Variable","name":"flows"},)"
                   R"("filter":{"type":"Variable","name":"p"},"key":{"type":"Variable","name":"k"},)"
                   R"("condition":{"type":"Literal","value":true}})"});
  cases.push_back({E::binary(BinaryOp::GreaterThanOrEqual, var("a"), lit(uint64_t{1})),
                   R"({"type":"Binary","op":"GreaterThanOrEqual","left":{"type":"Variable","name":"a"},)"
                   R"("right":{"type":"Literal","value":1}})"});
  cases.push_back({E::unary(UnaryOp::Negate, var("a")),
                   R"({"type":"Unary","op":"Negate","operand":{"type":"Variable","name":"a"}})"});
  cases.push_back({E::cast(var("a"), "kg"),
                   R"({"type":"Cast","operand":{"type":"Variable","name":"a"},"target_type":"kg"})"});
  cases.push_back(
      {E::quantifier(Quantifier::ExistsUnique, "f", var("flows"), var("c")),
       R"({"type":"Quantifier","quantifier":"ExistsUnique","variable":"f",)"
       R"("collection":{"type":"Variable","name":"flows"},"condition":{"type":"Variable","name":"c"}})"});
  cases.push_back({E::member_access("a", "b"), R"({"type":"MemberAccess","object":"a","member":"b"})"});
  // Count with neither field nor filter writes only type, function and collection.
  cases.push_back(
      {E::aggregation(AggregateFunction::Count, var("flows"), std::nullopt, std::nullopt),
       R"({"type":"Aggregation","function":"Count","collection":{"type":"Variable","name":"flows"}})"});
  cases.push_back(
      {E::aggregation(AggregateFunction::Sum, var("flows"), "quantity", var("p")),
       R"({"type":"Aggregation","function":"Sum","collection":{"type":"Variable","name":"flows"},)"
       R"("field":"quantity","filter":{"type":"Variable","name":"p"}})"});
  cases.push_back(
      {E::aggregation(AggregateFunction::Min, var("flows"), std::nullopt, var("p")),
       R"({"type":"Aggregation","function":"Min","collection":{"type":"Variable","name":"flows"},)"
       R"("filter":{"type":"Variable","name":"p"}})"});
  cases.push_back(
      {E::aggregation_comprehension(AggregateFunction::Avg, "f", var("flows"), WindowSpec{7, "days"},
                                    lit(true), var("f.q"), "kg"),
       R"({"type":"AggregationComprehension","function":"Avg","variable":"f",)"
       R"("collection":{"type":"Variable","name":"flows"},"window":{"duration":7,"unit":"days"},)"
       R"("predicate":{"type":"Literal","value":true},"projection":{"type":"Variable","name":"f.q"},)"
       R"("target_unit":"kg"})"});
  // With no window and no target unit, the output goes straight from "collection" to "predicate"
  // and ends after "projection".
  cases.push_back(
      {E::aggregation_comprehension(AggregateFunction::Max, "f", var("flows"), std::nullopt, lit(true),
                                    var("f.q"), std::nullopt),
       R"({"type":"AggregationComprehension","function":"Max","variable":"f",)"
       R"("collection":{"type":"Variable","name":"flows"},)"
       R"("predicate":{"type":"Literal","value":true},"projection":{"type":"Variable","name":"f.q"}})"});
  // Texts are escaped as JSON strings.
  cases.push_back({var("a\"b\\c\n"), R"({"type":"Variable","name":"a\"b\\c\n"})"});
  // Exact text comparison pins spacing and field order, and the reparse check catches output that
  // matches by accident but is not valid JSON, such as broken escaping.
  for (const OutputCase& c : cases) {
    const std::string written = expression_to_tagged_json(c.expression);
    EXPECT_EQ(written, c.json);
    EXPECT_TRUE(util::parse_json(written).has_value()) << written;
  }
}

TEST(ExpressionTaggedJson, PrettyLayoutMatchesTheJsonWriter) {
  // The tree mixes nested objects, an empty object, an array and several node kinds, so the pretty
  // writer's indentation is exercised at several depths.
  E expression = E::aggregation_comprehension(
      AggregateFunction::Sum, "f", var("flows"), WindowSpec{2, "hours"},
      E::binary(BinaryOp::Contains, lit(Json::parse(R"({"tags": ["a", "b"], "empty": {}})")), lit("a")),
      E::cast(var("f.q"), "kg"), std::nullopt);
  // Two-space indentation per level, with literal object keys sorted ("empty" before "tags") and
  // an empty object kept as {} on one line.
  const std::string expected = R"({
  "type": "AggregationComprehension",
  "function": "Sum",
  "variable": "f",
  "collection": {
    "type": "Variable",
    "name": "flows"
  },
  "window": {
    "duration": 2,
    "unit": "hours"
  },
  "predicate": {
    "type": "Binary",
    "op": "Contains",
    "left": {
      "type": "Literal",
      "value": {
        "empty": {},
        "tags": [
          "a",
          "b"
        ]
      }
    },
    "right": {
      "type": "Literal",
      "value": "a"
    }
  },
  "projection": {
    "type": "Cast",
    "operand": {
      "type": "Variable",
      "name": "f.q"
    },
    "target_type": "kg"
  }
})";
  EXPECT_EQ(expression_to_tagged_json(expression, JsonLayout::Pretty), expected);

  // Written as a member value inside an enclosing pretty document, the text lines up
  // with what the JSON writer produces for the same structure.
  std::string document = "{\n  \"expression\": ";
  // Level 1 tells the writer it starts one level deep, so every nested line gets two extra spaces.
  // For example, "tags" sits at 8 spaces in the standalone text and at 10 here.
  append_expression_tagged_json(document, expression, JsonLayout::Pretty, 1);
  document += "\n}";
  auto parsed = util::parse_json(document);
  ASSERT_TRUE(parsed.has_value()) << document;
  auto inner = util::parse_json(expected);
  ASSERT_TRUE(inner.has_value());
  // Structural equality with the standalone text shows that the extra indentation changes only
  // whitespace, not content.
  EXPECT_TRUE(util::json_equal((*parsed)["expression"], *inner));
  // The literal's "tags" key is at depth 5 once shifted by one level, which gives 10 spaces, and
  // its array items are at 12. This pins the offset that the parse-and-compare above cannot see.
  EXPECT_NE(document.find("\n          \"tags\": [\n            \"a\",\n"), std::string::npos) << document;
}

// Scalars and empty containers must not be broken across lines. Null stays as "null" and an empty
// array as "[]" on the member's line.
TEST(ExpressionTaggedJson, LiteralScalarsInPrettyLayoutStayOnTheirLine) {
  EXPECT_EQ(expression_to_tagged_json(lit(nullptr), JsonLayout::Pretty),
            "{\n  \"type\": \"Literal\",\n  \"value\": null\n}");
  EXPECT_EQ(expression_to_tagged_json(lit(Json::array()), JsonLayout::Pretty),
            "{\n  \"type\": \"Literal\",\n  \"value\": []\n}");
}

}  // namespace
}  // namespace kiv::policy
