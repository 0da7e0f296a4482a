// Tests for reading expressions and policies from their JSON input form: accepted
// shapes, error texts, nesting limits and round trips through the tagged output form.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/expression_json_input.h"
#include "policy/expression_json_output.h"
#include "policy/render.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

// Parses test input; a parse failure is recorded without stopping the test, and a
// default-constructed Json is returned so the reader under test still gets a value and reports its
// own error.
Json json(std::string_view text) {
  auto value = util::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// Gives the rendered text on success or "error: " plus the message on failure, so one string
// comparison covers both outcomes and an unexpected failure shows its message in the diff.
std::string read_and_render(std::string_view text) {
  auto expression = expression_from_json(json(text));
  if (!expression) return "error: " + expression.error().message;
  return render(*expression);
}

// The mirror of read_and_render: an input that unexpectedly reads successfully yields "no error: "
// plus its rendering, so the mismatch shows what the input became.
std::string read_error(std::string_view text) {
  auto expression = expression_from_json(json(text));
  if (expression) return "no error: " + render(*expression);
  return expression.error().message;
}

// One table row: the input JSON text and the exact expected string, which is a rendering or an
// error message depending on the test.
struct TextCase {
  std::string input;
  std::string expected;
};

// ---------------------------------------------------------------------------------------
// Expressions

TEST(ExpressionJsonInput, ReadsEveryKindInObjectForm) {
  // Object form maps the variant name to its value. Literal objects render with sorted keys ("b"
  // before "a" in, "a" first out), a QuantityLiteral given as a string keeps its text ("100.50"),
  // the largest u64 is accepted as a quantity value, a TimeLiteral's text is not checked as a
  // time, and IntervalLiteral fields are matched by name, not by position.
  const std::vector<TextCase> cases = {
      {R"({"Binary": {"op": "And", "left": {"Literal": true}, "right": {"Variable": "x"}}})", "(true AND x)"},
      {R"({"Unary": {"op": "Negate", "operand": {"Literal": 5}}})", "- 5"},
      {R"({"Unary": {"op": "Not", "operand": {"Variable": "x"}}})", "NOT x"},
      {R"({"Literal": null})", "null"},
      {R"({"Literal": {"b": [1, 2.5], "a": "q"}})", R"({"a":"q","b":[1,2.5]})"},
      {R"({"QuantityLiteral": {"value": "100.50", "unit": "USD"}})", "100.50 USD"},
      {R"({"QuantityLiteral": {"value": 100.5, "unit": "USD"}})", "100.5 USD"},
      {R"({"QuantityLiteral": {"value": 7, "unit": "kg"}})", "7 kg"},
      {R"({"QuantityLiteral": {"value": -7, "unit": "kg"}})", "-7 kg"},
      {R"({"QuantityLiteral": {"value": 18446744073709551615, "unit": "kg"}})", "18446744073709551615 kg"},
      {R"({"TimeLiteral": "2024-01-01T00:00:00Z"})", R"("2024-01-01T00:00:00Z")"},
      {R"({"TimeLiteral": "not a time"})", R"("not a time")"},
      {R"({"IntervalLiteral": {"end": "b", "start": "a"}})", R"(interval("a", "b"))"},
      {R"({"GroupBy": {"variable": "f", "collection": {"Variable": "flows"}, "key": {"Variable": "f.r"},
           "condition": {"Literal": true}}})",
       "group_by(f in flows: f.r) { true }"},
      {R"({"GroupBy": {"variable": "f", "collection": {"Variable": "flows"}, "filter": {"Variable": "p"},
           "key": {"Variable": "f.r"}, "condition": {"Literal": true}}})",
       "group_by(f in flows WHERE p: f.r) { true }"},
      {R"({"Cast": {"operand": {"Variable": "w"}, "target_type": "kg"}})", R"(w as "kg")"},
      {R"({"Quantifier": {"quantifier": "ForAll", "variable": "f", "collection": {"Variable": "flows"},
           "condition": {"Binary": {"op": "GreaterThan", "left": {"Variable": "f.quantity"}, "right": {"Literal": 0}}}}})",
       "ForAll(f in flows: (f.quantity > 0))"},
      {R"({"MemberAccess": {"object": "order", "member": "total"}})", "order.total"},
      {R"({"Aggregation": {"function": "Count", "collection": {"Variable": "flows"}}})", "COUNT(flows)"},
      {R"({"Aggregation": {"function": "Sum", "collection": {"Variable": "flows"}, "field": "quantity",
           "filter": {"Variable": "flow.ok"}}})",
       "SUM(flows.quantity WHERE flow.ok)"},
      {R"({"AggregationComprehension": {"function": "Sum", "variable": "f", "collection": {"Variable": "flows"},
           "window": {"duration": 7, "unit": "days"}, "predicate": {"Literal": true},
           "projection": {"Variable": "f.quantity"}, "target_unit": "kg"}})",
       R"(SUM(f in flows OVER LAST 7 "days": f.quantity AS "kg"))"},
  };
  // Streaming c.input names the failing row, since every row runs in one test.
  for (const TextCase& c : cases) EXPECT_EQ(read_and_render(c.input), c.expected) << c.input;
}

TEST(ExpressionJsonInput, AcceptsArrayFormsNullOptionalsAndUnknownKeys) {
  // The array form gives fields by position in declared order, with null standing for an absent
  // optional; in object form an explicit null also means absent, and an unknown key such as
  // "comment" is ignored.
  const std::vector<TextCase> cases = {
      {R"({"Binary": ["Or", {"Variable": "a"}, {"Variable": "b"}]})", "(a OR b)"},
      {R"({"Unary": ["Not", {"Variable": "a"}]})", "NOT a"},
      {R"({"QuantityLiteral": ["0.50", "kg"]})", "0.50 kg"},
      {R"({"IntervalLiteral": ["a", "b"]})", R"(interval("a", "b"))"},
      {R"({"MemberAccess": ["a", "b"]})", "a.b"},
      {R"({"Cast": [{"Variable": "a"}, "g"]})", R"(a as "g")"},
      {R"({"Aggregation": ["Max", {"Variable": "flows"}, null, null]})", "MAX(flows)"},
      {R"({"Aggregation": ["Max", {"Variable": "flows"}, "q", {"Literal": true}]})",
       "MAX(flows.q WHERE true)"},
      {R"({"GroupBy": ["g", {"Variable": "c"}, null, {"Variable": "k"}, {"Variable": "d"}]})",
       "group_by(g in c: k) { d }"},
      {R"({"Quantifier": ["Exists", "e", {"Literal": [1, 2]}, {"Variable": "e"}]})", "Exists(e in [1,2]: e)"},
      {R"({"AggregationComprehension": ["Count", "f", {"Variable": "flows"}, [2, "Hours"], {"Literal": false},
           {"Variable": "f"}, null]})",
       R"(COUNT(f in flows OVER LAST 2 "Hours" WHERE false: f))"},
      {R"({"Aggregation": {"function": "Avg", "collection": {"Variable": "flows"}, "field": null, "filter": null}})",
       "AVG(flows)"},
      {R"({"AggregationComprehension": {"function": "Min", "variable": "f", "collection": {"Variable": "flows"},
           "window": null, "predicate": {"Literal": true}, "projection": {"Variable": "f"}, "target_unit": null}})",
       "MIN(f in flows: f)"},
      {R"({"Binary": {"right": {"Variable": "b"}, "comment": "ignored", "left": {"Variable": "a"}, "op": "Minus"}})",
       "(a - b)"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(read_and_render(c.input), c.expected) << c.input;
}

TEST(ExpressionJsonInput, DecimalsKeepTheScaleOfTheirText) {
  // The string keeps the two decimal places of "100.50", while the JSON number 100.5 yields a
  // scale of 1.
  auto from_string = expression_from_json(json(R"({"QuantityLiteral": {"value": "100.50", "unit": "USD"}})"));
  auto from_number = expression_from_json(json(R"({"QuantityLiteral": {"value": 100.5, "unit": "USD"}})"));
  // ASSERT rather than EXPECT, because the lines below dereference both results.
  ASSERT_TRUE(from_string.has_value());
  ASSERT_TRUE(from_number.has_value());
  EXPECT_EQ(from_string->as<E::QuantityLiteral>().value.scale(), 2u);
  EXPECT_EQ(from_number->as<E::QuantityLiteral>().value.scale(), 1u);
  EXPECT_EQ(*from_string, *from_number);  // equal by value
}

TEST(ExpressionJsonInput, ReportsMismatchesInTheReadersStyle) {
  // The thirteen expression variants in the order every unknown-variant message lists them; the
  // literal is split across lines only for layout.
  const std::string all_kinds =
      "expected one of `Literal`, `QuantityLiteral`, `TimeLiteral`, `IntervalLiteral`, `Variable`, "
      "`GroupBy`, "
      "`Binary`, `Unary`, `Cast`, `Quantifier`, `MemberAccess`, `Aggregation`, `AggregationComprehension`";
  // A valid operand used to fill fields that are not under test, so each case fails only on the
  // field it targets.
  const std::string x = R"({"Variable": "x"})";
  // Messages are compared as full text: a bare string is a unit variant where a newtype or struct
  // variant is needed, variant names are case-sensitive ("literal", "and"), the outer map must
  // have exactly one key, and a string decimal accepts no exponent ("1e5" fails at position 1).
  const std::vector<TextCase> cases = {
      {R"("Literal")", "invalid type: unit variant, expected newtype variant"},
      {R"("Variable")", "invalid type: unit variant, expected newtype variant"},
      {R"("Binary")", "invalid type: unit variant, expected struct variant"},
      {R"("Nope")", "unknown variant `Nope`, " + all_kinds},
      {R"({"literal": 1})", "unknown variant `literal`, " + all_kinds},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Literal": 1, "Variable": "x"})", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected enum Expression"},
      {"-5", "invalid type: integer `-5`, expected enum Expression"},
      {"1.5", "invalid type: floating point `1.5`, expected enum Expression"},
      {"null", "invalid type: null, expected enum Expression"},
      {"[]", "invalid type: sequence, expected enum Expression"},
      {R"({"Variable": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"Variable": null})", "invalid type: null, expected a string"},
      {R"({"TimeLiteral": ["t"]})", "invalid type: sequence, expected a string"},
      {R"({"Binary": "And"})", R"(invalid type: string "And", expected struct variant Expression::Binary)"},
      {R"({"Binary": true})", "invalid type: boolean `true`, expected struct variant Expression::Binary"},
      {R"({"Binary": {"op": "Xor", "left": )" + x + R"(, "right": )" + x + "}}",
       "unknown variant `Xor`, expected one of `And`, `Or`, `Equal`, `NotEqual`, `GreaterThan`, `LessThan`, "
       "`GreaterThanOrEqual`, `LessThanOrEqual`, `Plus`, `Minus`, `Multiply`, `Divide`, `Contains`, "
       "`StartsWith`, "
       "`EndsWith`, `Matches`, `HasRole`, `Before`, `After`, `During`"},
      {R"({"Binary": {"op": "and", "left": )" + x + R"(, "right": )" + x + "}}",
       "unknown variant `and`, expected one of `And`, `Or`, `Equal`, `NotEqual`, `GreaterThan`, `LessThan`, "
       "`GreaterThanOrEqual`, `LessThanOrEqual`, `Plus`, `Minus`, `Multiply`, `Divide`, `Contains`, "
       "`StartsWith`, "
       "`EndsWith`, `Matches`, `HasRole`, `Before`, `After`, `During`"},
      {R"({"Binary": {"op": 1, "left": )" + x + R"(, "right": )" + x + "}}",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"Unary": {"op": "And", "operand": )" + x + "}}",
       "unknown variant `And`, expected `Not` or `Negate`"},
      {R"({"Quantifier": ["Any", "f", )" + x + ", " + x + "]}",
       "unknown variant `Any`, expected one of `ForAll`, `Exists`, `ExistsUnique`"},
      {R"({"Aggregation": {"function": "Median", "collection": )" + x + "}}",
       "unknown variant `Median`, expected one of `Count`, `Sum`, `Min`, `Max`, `Avg`"},
      {R"({"Binary": {"op": "And", "left": {"Literal": true}}})", "missing field `right`"},
      {R"({"Binary": {}})", "missing field `op`"},
      {R"({"GroupBy": {"variable": "g", "collection": )" + x + "}}", "missing field `key`"},
      // Fields that are present are read before missing ones are reported.
      {R"({"Binary": {"op": "Xor"}})",
       "unknown variant `Xor`, expected one of `And`, `Or`, `Equal`, `NotEqual`, `GreaterThan`, `LessThan`, "
       "`GreaterThanOrEqual`, `LessThanOrEqual`, `Plus`, `Minus`, `Multiply`, `Divide`, `Contains`, "
       "`StartsWith`, "
       "`EndsWith`, `Matches`, `HasRole`, `Before`, `After`, `During`"},
      {R"({"Binary": ["And", {"Literal": true}]})",
       "invalid length 2, expected struct variant Expression::Binary with 3 elements"},
      {R"({"Binary": ["And", {"Literal": true}, {"Literal": true}, {"Literal": true}]})",
       "invalid length 4, expected struct variant Expression::Binary with 3 elements"},
      // In the array form every field is needed, the optional ones included.
      {R"({"Aggregation": ["Count", {"Variable": "flows"}]})",
       "invalid length 2, expected struct variant Expression::Aggregation with 4 elements"},
      {R"({"Binary": ["Nope"]})",
       "unknown variant `Nope`, expected one of `And`, `Or`, `Equal`, `NotEqual`, "
       "`GreaterThan`, `LessThan`, `GreaterThanOrEqual`, `LessThanOrEqual`, `Plus`, "
       "`Minus`, `Multiply`, `Divide`, `Contains`, `StartsWith`, `EndsWith`, `Matches`, "
       "`HasRole`, `Before`, `After`, `During`"},
      {R"({"QuantityLiteral": {"value": "abc", "unit": "USD"}})",
       R"(invalid value: string "abc", expected a decimal number (invalid character 'a' at position 0))"},
      {R"({"QuantityLiteral": {"value": "1e5", "unit": "USD"}})",
       R"(invalid value: string "1e5", expected a decimal number (invalid character 'e' at position 1))"},
      {R"({"QuantityLiteral": {"value": 1e300, "unit": "USD"}})",
       "invalid value: floating point `1" + std::string(300, '0') +
           ".0`, expected a decimal number (Unable to represent 1" + std::string(300, '0') + " as Decimal)"},
      {R"({"QuantityLiteral": {"value": true, "unit": "USD"}})",
       "invalid type: boolean `true`, expected a decimal number"},
      {R"({"QuantityLiteral": {"value": null, "unit": "USD"}})",
       "invalid type: null, expected a decimal number"},
      {R"({"QuantityLiteral": {"value": "1"}})", "missing field `unit`"},
      {R"({"Aggregation": {"function": "Sum", "collection": )" + x + R"(, "field": 5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"AggregationComprehension": ["Sum", "f", )" + x + R"(, {"duration": -1, "unit": "days"}, )" + x +
           ", " + x + ", null]}",
       "invalid value: integer `-1`, expected u64"},
      {R"({"AggregationComprehension": ["Sum", "f", )" + x + R"(, {"duration": 1.5, "unit": "days"}, )" + x +
           ", " + x + ", null]}",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"AggregationComprehension": ["Sum", "f", )" + x + R"(, {"duration": 1}, )" + x + ", " + x +
           ", null]}",
       "missing field `unit`"},
      {R"({"AggregationComprehension": ["Sum", "f", )" + x + R"(, [1], )" + x + ", " + x + ", null]}",
       "invalid length 1, expected struct WindowSpec with 2 elements"},
      {R"({"AggregationComprehension": ["Sum", "f", )" + x + R"(, "7 days", )" + x + ", " + x + ", null]}",
       R"(invalid type: string "7 days", expected struct WindowSpec)"},
      // Errors of nested expressions come through unchanged.
      {R"({"Unary": {"op": "Not", "operand": {"Binary": {"op": "And", "left": {"Literal": 1}, "right": 2}}}})",
       "invalid type: integer `2`, expected enum Expression"},
      {R"({"Cast": {"operand": {"Variable": "a\u0001"}, "target_type": 1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"Variable": {"name": "a\tb"}})", "invalid type: map, expected a string"},
  };
  // Each row reads the input through read_error and compares the complete message.
  for (const TextCase& c : cases) EXPECT_EQ(read_error(c.input), c.expected) << c.input;
}

TEST(ExpressionJsonInput, StringsInMessagesAreQuotedForDiagnostics) {
  // The quote and newline inside the offending string appear as the escapes \" and \n, so the
  // message stays on one line.
  EXPECT_EQ(read_error(R"({"Binary": "a\"b\n"})"),
            R"(invalid type: string "a\"b\n", expected struct variant Expression::Binary)");
}

// Builds {"Unary": {"op": "Not", "operand": ...}} `levels` times around {"Literal": true}.
Json nested_unary(size_t levels) {
  // Built inside out: the seed is the innermost node, and each level wraps the tree built so far.
  Json value = Json::object({{"Literal", true}});
  for (size_t level = 0; level < levels; ++level) {
    Json fields = Json::object();
    fields["op"] = "Not";
    // Moving the growing tree into the new level avoids copying it, keeping the build linear in
    // levels.
    fields["operand"] = std::move(value);
    Json wrapper = Json::object();
    wrapper["Unary"] = std::move(fields);
    value = std::move(wrapper);
  }
  return value;
}

// The counts: 63 levels are 2 × 63 + 1 = 127 containers and are accepted; 64 levels are 129 and
// are refused.
TEST(ExpressionJsonInput, NestingIsLimitedTo128Containers) {
  // Each Unary level is two containers; the innermost {"Literal": true} is one more.
  auto deepest_allowed = expression_from_json(nested_unary(63));
  // On failure the reader's message is shown instead of only the false result.
  ASSERT_TRUE(deepest_allowed.has_value()) << deepest_allowed.error().message;
  // The first eight characters show that the outermost two Not levels came through.
  EXPECT_EQ(render(*deepest_allowed).substr(0, 8), "NOT NOT ");

  // One more level than the deepest accepted tree, which is where the refusal starts.
  auto too_deep = expression_from_json(nested_unary(64));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");

  // Literal values count toward the same limit.
  Json literal_value = Json::array();
  // Starting from one empty array, 126 wraps give 127 nested arrays; with the enclosing object
  // that is exactly 128 containers.
  for (int level = 0; level < 126; ++level) literal_value = Json::array({std::move(literal_value)});
  Json literal = Json::object({{"Literal", literal_value}});
  EXPECT_TRUE(expression_from_json(literal).has_value());  // 1 + 127 containers
  // A single further wrap makes 128 arrays plus the object, 129 containers, one past the limit.
  literal = Json::object({{"Literal", Json::array({std::move(literal_value)})}});
  auto literal_too_deep = expression_from_json(literal);
  ASSERT_FALSE(literal_too_deep.has_value());
  EXPECT_EQ(literal_too_deep.error().message, "recursion limit exceeded");
}

TEST(ExpressionJsonInput, ValuesFarDeeperThanTheLimitAreRefused) {
  // Built in memory, not read from text, so only the expression reader's own limit
  // stands between the value and the stack.
  auto result = expression_from_json(nested_unary(100000));
  // The refusal carries the same text as at 64 levels, so reading stops at the limit instead of
  // descending a hundred thousand levels.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "recursion limit exceeded");

  // 100,001 nested arrays inside a Literal, built by moving so the construction itself stays
  // linear.
  Json deep_literal = Json::array();
  for (int level = 0; level < 100000; ++level) deep_literal = Json::array({std::move(deep_literal)});
  auto literal = expression_from_json(Json::object({{"Literal", std::move(deep_literal)}}));
  ASSERT_FALSE(literal.has_value());
  EXPECT_EQ(literal.error().message, "recursion limit exceeded");
}

// ---------------------------------------------------------------------------------------
// Round trips through the tagged output form

// Turns a tagged output node ({"type": "Binary", "op": ..., "left": ...}) into the input
// form ({"Binary": {"op": ..., "left": ...}}).
Json tagged_to_input(const Json& tagged) {
  // Fields of the tagged form that hold nested expressions; only these are converted recursively,
  // and any other field, "window" included, is copied as it is.
  static const std::vector<std::string> kChildKeys = {
      "collection", "filter", "key", "condition", "left", "right", "operand", "predicate", "projection"};
  // Every tagged node names its kind in "type"; that name becomes the single key of the input-form
  // object.
  const std::string type = tagged.at("type").get<std::string>();
  Json input = Json::object();
  // Literal, TimeLiteral and Variable take a bare value in the input form, so only the one field
  // that carries it is kept: "value", "timestamp" or "name".
  if (type == "Literal") {
    input[type] = tagged.at("value");
  } else if (type == "TimeLiteral") {
    input[type] = tagged.at("timestamp");
  } else if (type == "Variable") {
    input[type] = tagged.at("name");
  } else {
    // Every other kind becomes a struct variant whose fields are the tagged node's fields minus
    // "type", which is already the key.
    Json fields = Json::object();
    for (const auto& [key, value] : tagged.items()) {
      if (key == "type") continue;
      // Decides per field whether to recurse, so plain strings such as "variable" or "op" are not
      // mistaken for nested nodes.
      bool is_child = std::find(kChildKeys.begin(), kChildKeys.end(), key) != kChildKeys.end();
      fields[key] = is_child ? tagged_to_input(value) : value;
    }
    input[type] = std::move(fields);
  }
  // A node with no fields beyond "type" yields an empty field object under its kind name.
  return input;
}

// Each tree goes to tagged JSON in both layouts, is parsed back, rewritten into the input form and
// read again; the result must equal the original tree, render the same and produce the same tagged
// text.
TEST(ExpressionJsonInput, TaggedOutputReadsBackToAnEqualTree) {
  auto v = [](std::string name) { return E::variable(std::move(name)); };
  std::vector<E> trees;
  // One literal mixing JSON kinds: a negative integer, a float, a string, null, a boolean and an
  // empty object.
  trees.push_back(E::literal(json(R"({"k": [1, -2, 2.5, "s", null, true, {}]})")));
  // A negative decimal with scale 3, whose trailing zeros must survive the round trip.
  trees.push_back(E::quantity_literal(*util::Decimal::parse("-12.500"), "USD"));
  trees.push_back(E::time_literal("2024-05-01T10:00:00+02:00"));
  trees.push_back(E::interval_literal("a", "b"));
  // Puts a GroupBy that has a filter, and an aggregation with both optionals absent, nested inside
  // a binary condition.
  trees.push_back(
      E::group_by("f", v("flows"), E::binary(BinaryOp::Matches, v("f.name"), E::literal("p")), v("f.r"),
                  E::binary(BinaryOp::GreaterThan,
                            E::aggregation(AggregateFunction::Count, v("f"), std::nullopt, std::nullopt),
                            E::literal(1.0))));
  trees.push_back(E::quantifier(Quantifier::ExistsUnique, "e", v("entities"),
                                E::binary(BinaryOp::HasRole, v("e"), E::literal("admin"))));
  trees.push_back(E::unary(UnaryOp::Negate, E::cast(E::member_access("a", "b"), "kg")));
  trees.push_back(E::aggregation(AggregateFunction::Sum, v("flows"), "quantity", v("flow.ok")));
  // The largest u64 window duration together with a target unit, so the window passes through
  // tagged_to_input unchanged and the integer is read back without loss.
  trees.push_back(E::aggregation_comprehension(
      AggregateFunction::Avg, "f", v("flows"), WindowSpec{18446744073709551615u, "days"}, E::literal(true),
      E::quantity_literal(*util::Decimal::parse("1.50"), "kg"), "g"));
  // Every optional absent, so the tagged form's handling of missing optionals is also read back.
  trees.push_back(E::aggregation_comprehension(AggregateFunction::Count, "f", v("flows"), std::nullopt,
                                               E::literal(false), v("f"), std::nullopt));
  for (const E& tree : trees) {
    // Compact and pretty output must both read back, so layout whitespace must not affect the
    // result.
    for (JsonLayout layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
      const std::string text = expression_to_tagged_json(tree, layout);
      auto parsed = util::parse_json(text);
      // Asserting stops before the conversion below works on output that failed to parse.
      ASSERT_TRUE(parsed.has_value()) << text;
      // The tagged form is not read directly; it is first rewritten into the input form by
      // tagged_to_input.
      auto read_back = expression_from_json(tagged_to_input(*parsed));
      ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
      // Equality alone could hide a difference in scale, which the rendering and text checks below
      // catch.
      EXPECT_EQ(*read_back, tree) << text;
      EXPECT_EQ(render(*read_back), render(tree));
      // Decimals keep their scale through the round trip.
      EXPECT_EQ(expression_to_tagged_json(*read_back, layout), text);
    }
  }
}

}  // namespace
}  // namespace kiv::policy
