// Writing policies in their JSON input form: the text of a small policy, every expression
// kind read back to an equal policy, and the nesting bound past which the reader would
// refuse the text.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/expression_input_json.h"
#include "policy/policy_json_input.h"
#include "policy/policy_json_output.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

E var(std::string name) {
  return E::variable(std::move(name));
}

E flows() {
  return var("flows");
}

// Builds `variable >= bound` with the bound as a JSON double literal.
E at_least(std::string variable, double bound) {
  return E::binary(BinaryOp::GreaterThanOrEqual, var(std::move(variable)), E::literal(Json(bound)));
}

// Fixes the name, namespace and id, so expected texts can spell out the whole policy.
Policy policy_of(E expression) {
  Policy policy = Policy::make("max_load", "logistics", std::move(expression));
  policy.id = util::Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8").value();
  return policy;
}

TEST(PolicyJsonOutput, WritesTheFieldsInOrderCompactly) {
  Policy policy = policy_of(E::binary(BinaryOp::LessThanOrEqual, var("f.quantity"), E::literal(Json(40))));
  policy.version = graph::SemanticVersion{1, 2, 3};
  policy.modality = Modality::Prohibition;
  policy.kind = PolicyKind::Derivation;
  policy.priority = -7;
  policy.rationale = "Dock \"capacity\"";
  policy.tags = {"safety", "load"};
  // The expected text shows the field order, no whitespace, escaped quotes in the rationale, the
  // version as an object, and the expression in its tagged form with the integer 40 kept as an
  // integer.
  EXPECT_EQ(policy_to_json(policy).value(),
            R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"max_load","namespace":"logistics",)"
            R"("version":{"major":1,"minor":2,"patch":3},)"
            R"("expression":{"Binary":{"op":"LessThanOrEqual","left":{"Variable":"f.quantity"},)"
            R"("right":{"Literal":40}}},"modality":"Prohibition","kind":"Derivation","priority":-7,)"
            R"("rationale":"Dock \"capacity\"","tags":["safety","load"]})");
  // The rationale is written as null rather than omitted, and empty tags are written as []. Only
  // this tail is checked because everything before it is unchanged.
  policy.rationale.reset();
  policy.tags.clear();
  const std::string text = policy_to_json(policy).value();
  EXPECT_NE(text.find(R"("rationale":null,"tags":[]})"), std::string::npos) << text;
}

// Every kind, with its optional fields present and absent, and literal values whose JSON
// type must survive (1 and 1.0 differ; decimals keep their scale).
std::vector<E> every_kind() {
  // Literals 1 and 1.0 must read back with their JSON types intact. The exponent, string escapes,
  // non-ASCII text, nested object and null check that literal values survive writing.
  std::vector<E> expressions;
  expressions.push_back(E::literal(Json(1)));
  expressions.push_back(E::literal(Json(1.0)));
  expressions.push_back(E::literal(Json(-2.5e-7)));
  expressions.push_back(E::literal(Json("text with \"quotes\", \\ and \n é")));
  expressions.push_back(E::literal(Json::parse(R"({"b": [1, null, true], "a": {"x": 1.5}})")));
  expressions.push_back(E::literal(Json()));
  // The decimal "100.50" must keep its trailing zero through the round trip.
  expressions.push_back(E::quantity_literal(util::Decimal::parse("100.50").value(), "kg"));
  expressions.push_back(E::time_literal("2024-01-02T03:04:05Z"));
  expressions.push_back(E::interval_literal("2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"));
  expressions.push_back(var("Depot.capacity"));
  // Group-by and both aggregation forms appear with their optional parts present and, in the next
  // entries, absent (std::nullopt).
  expressions.push_back(
      E::group_by("f", flows(), at_least("f.quantity", 1), var("f.resource"),
                  E::binary(BinaryOp::GreaterThan, E::aggregation(AggregateFunction::Count, flows(), {}, {}),
                            E::literal(Json(0)))));
  expressions.push_back(E::group_by("f", flows(), std::nullopt, var("f.resource"), E::literal(Json(true))));
  expressions.push_back(E::unary(UnaryOp::Not, E::unary(UnaryOp::Negate, var("x"))));
  expressions.push_back(E::cast(E::quantity_literal(util::Decimal::from_int(3), "kg"), "g"));
  expressions.push_back(E::quantifier(Quantifier::ExistsUnique, "f", flows(), at_least("f.quantity", 10)));
  expressions.push_back(E::member_access("Depot", "name"));
  expressions.push_back(E::aggregation(AggregateFunction::Sum, flows(), "quantity", at_least("quantity", 2)));
  expressions.push_back(E::aggregation(AggregateFunction::Count, flows(), std::nullopt, std::nullopt));
  expressions.push_back(E::aggregation_comprehension(AggregateFunction::Avg, "f", flows(),
                                                     WindowSpec{24, "hours"}, at_least("f.quantity", 0),
                                                     var("f.quantity"), "kg"));
  expressions.push_back(E::aggregation_comprehension(AggregateFunction::Max, "f", flows(), std::nullopt,
                                                     E::literal(Json(true)), var("f.quantity"),
                                                     std::nullopt));
  return expressions;
}

TEST(PolicyJsonOutput, EveryKindReadsBackToAnEqualPolicy) {
  for (E& expression : every_kind()) {
    // The expression is moved into the policy here, so later lines must use policy.expression, not
    // the moved-from loop variable.
    Policy policy = policy_of(std::move(expression));
    // Rationale and tags are set so the optional fields are also present in the text.
    policy.rationale = "why";
    policy.tags = {"t"};
    auto text = policy_to_json(policy);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    auto read = policy_from_json(*text);
    ASSERT_TRUE(read.has_value()) << read.error().message << "\n" << *text;
    EXPECT_EQ(*read, policy) << *text;
    // The expression alone is the same text as inside the policy.
    EXPECT_NE(text->find(expression_to_input_json(policy.expression)), std::string::npos);
  }
}

TEST(PolicyJsonOutput, QuantityDecimalsKeepTheirScale) {
  // The quantity value is written as a JSON string, not a number, which is what keeps "100.50"
  // from becoming 100.5.
  const std::string text =
      expression_to_input_json(E::quantity_literal(util::Decimal::parse("100.50").value(), "kg"));
  EXPECT_EQ(text, R"({"QuantityLiteral":{"value":"100.50","unit":"kg"}})");
}

// `levels` nested Not nodes over a variable.
E nested_nots(size_t levels) {
  // In the tagged form each Not adds two nested objects, {"Unary":{...}}, over the one of
  // {"Variable":"x"}. Inside the outer object the depth is 2 * levels + 2. So 63 levels reach 128,
  // and 64 reach 130.
  E expression = var("x");
  for (size_t level = 0; level < levels; ++level) expression = E::unary(UnaryOp::Not, std::move(expression));
  return expression;
}

TEST(PolicyJsonOutput, RefusesExactlyTheTextsTheReaderWouldRefuse) {
  bool saw_written = false;
  bool saw_refused = false;
  // The range 55 to 70 straddles the reader's limit, so both branches below must be taken.
  for (size_t levels = 55; levels <= 70; ++levels) {
    const Policy policy = policy_of(nested_nots(levels));
    auto text = policy_to_json(policy);
    // As deep as the whole policy's text: the version and the tags nest no deeper.
    const std::string unchecked = "{\"expression\":" + expression_to_input_json(policy.expression) + "}";
    if (text) {
      saw_written = true;
      EXPECT_TRUE(policy_from_json(*text).has_value()) << levels;
    } else {
      saw_refused = true;
      EXPECT_EQ(text.error().message, "The policy's JSON text nests " +
                                          std::to_string(json_container_depth(unchecked)) +
                                          " containers deep; the policy JSON reader accepts at most 128");
      // The reader refusing the same text shows the writer's bound matches the reader's, not just
      // a similar number.
      EXPECT_FALSE(util::parse_json(unchecked).has_value()) << levels;
    }
  }
  EXPECT_TRUE(saw_written);
  EXPECT_TRUE(saw_refused);
}

TEST(PolicyJsonOutput, ContainerDepthIgnoresBracketsInStrings) {
  struct Case {
    std::string text;
    size_t depth;
  };
  const Case cases[] = {
      {"1", 0}, {"[]", 1}, {R"({"a":[{"b":"[[[{"}]})", 3}, {R"(["\"[[", {}])", 2}, {R"(["\\", [[]]])", 3},
  };
  for (const Case& test : cases) EXPECT_EQ(json_container_depth(test.text), test.depth) << test.text;
}

}  // namespace
}  // namespace kiv::policy
