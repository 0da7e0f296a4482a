// Tests for reading policies from JSON: every field, the array forms, and the error
// texts of mismatches.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/policy_json_input.h"
#include "policy/render.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using util::Json;

// On a parse failure it records a test failure and returns JSON null, so the caller keeps running
// instead of throwing.
Json json(std::string_view text) {
  auto value = util::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

struct TextCase {
  std::string input;
  std::string expected;
};

// This complete object form is the base that the mismatch tests copy and change one key at a time.
const char* const kPolicyText = R"({
  "id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
  "name": "max_load",
  "namespace": "logistics",
  "version": {"major": 1, "minor": 2, "patch": 3},
  "expression": {"Binary": {"op": "LessThanOrEqual", "left": {"Variable": "f.quantity"}, "right": {"Literal": 40}}},
  "modality": "Prohibition",
  "kind": "Derivation",
  "priority": -7,
  "rationale": "Safety",
  "tags": ["safety", "load"]
})";

TEST(PolicyJson, ReadsEveryField) {
  auto policy = policy_from_json(kPolicyText);
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  EXPECT_EQ(policy->id.to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(policy->name, "max_load");
  EXPECT_EQ(policy->namespace_name, "logistics");
  EXPECT_EQ(policy->version, (graph::SemanticVersion{1, 2, 3}));
  EXPECT_EQ(render(policy->expression), "(f.quantity <= 40)");
  EXPECT_EQ(policy->modality, Modality::Prohibition);
  EXPECT_EQ(policy->kind, PolicyKind::Derivation);
  EXPECT_EQ(policy->priority, -7);
  EXPECT_EQ(policy->rationale, "Safety");
  EXPECT_EQ(policy->tags, (std::vector<std::string>{"safety", "load"}));
}

TEST(PolicyJson, AcceptsTheArrayFormsAndAbsentRationale) {
  // The array form lists the fields by position in the same order as the object keys, and Binary
  // takes [op, left, right].
  auto from_array =
      policy_from_json(R"(["6ba7b810-9dad-11d1-80b4-00c04fd430c8", "max_load", "logistics", [1, 2, 3],
      {"Binary": ["LessThanOrEqual", {"Variable": "f.quantity"}, {"Literal": 40}]}, "Prohibition", "Derivation", -7,
      "Safety", ["safety", "load"]])");
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
  auto from_object = policy_from_json(kPolicyText);
  ASSERT_TRUE(from_object.has_value());
  EXPECT_EQ(*from_array, *from_object);

  // An absent rationale and a null rationale both read as std::nullopt, and an empty tags array is
  // accepted.
  Json without_rationale = json(kPolicyText);
  without_rationale.erase("rationale");
  auto absent = policy_from_json_value(without_rationale);
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_EQ(absent->rationale, std::nullopt);

  Json null_rationale = json(kPolicyText);
  null_rationale["rationale"] = nullptr;
  null_rationale["tags"] = Json::array();
  auto null_read = policy_from_json_value(null_rationale);
  ASSERT_TRUE(null_read.has_value()) << null_read.error().message;
  EXPECT_EQ(null_read->rationale, std::nullopt);
  EXPECT_TRUE(null_read->tags.empty());
}

TEST(PolicyJson, ReportsMismatches) {
  struct Case {
    std::string key;
    Json value;  // null member: the key is removed
    bool remove;
    std::string message;
  };
  // The cases show that a missing key and a null value give different messages. Priority must fit
  // i32, so 2147483648 is refused and 1.0 is refused even though it is whole. Variant names are
  // case sensitive. Modality and kind have different variant lists. Version parts must fit u32.
  // The array form of version needs all three elements.
  const std::vector<Case> cases = {
      {"tags", nullptr, true, "missing field `tags`"},
      {"id", nullptr, true, "missing field `id`"},
      {"expression", nullptr, true, "missing field `expression`"},
      {"tags", nullptr, false, "invalid type: null, expected a sequence"},
      {"tags", json(R"(["a", 1])"), false, "invalid type: integer `1`, expected a string"},
      {"tags", "a", false, R"(invalid type: string "a", expected a sequence)"},
      {"id", "abc", false, "UUID parsing failed: invalid length: expected 36 characters, found 3"},
      {"id", 5, false, "invalid type: integer `5`, expected a UUID string"},
      {"name", nullptr, false, "invalid type: null, expected a string"},
      {"priority", json("2147483648"), false, "invalid value: integer `2147483648`, expected i32"},
      {"priority", json("-2147483649"), false, "invalid value: integer `-2147483649`, expected i32"},
      {"priority", json("1.0"), false, "invalid type: floating point `1.0`, expected i32"},
      {"priority", "1", false, R"(invalid type: string "1", expected i32)"},
      {"modality", "obligation", false,
       "unknown variant `obligation`, expected one of `Obligation`, `Prohibition`, `Permission`"},
      {"kind", "Permission", false,
       "unknown variant `Permission`, expected one of `Constraint`, `Derivation`, `Obligation`"},
      {"version", json(R"({"major": -1, "minor": 0, "patch": 0})"), false,
       "invalid value: integer `-1`, expected u32"},
      {"version", json(R"({"major": 4294967296, "minor": 0, "patch": 0})"), false,
       "invalid value: integer `4294967296`, expected u32"},
      {"version", json(R"({"major": 1, "minor": 0})"), false, "missing field `patch`"},
      {"version", json("[1, 0]"), false, "invalid length 2, expected struct SemanticVersion with 3 elements"},
      {"version", "1.0.0", false, R"(invalid type: string "1.0.0", expected struct SemanticVersion)"},
      {"rationale", 3, false, "invalid type: integer `3`, expected a string"},
      {"expression", "Literal", false, "invalid type: unit variant, expected newtype variant"},
  };
  for (const Case& c : cases) {
    Json policy = json(kPolicyText);
    if (c.remove) {
      policy.erase(c.key);
    } else {
      policy[c.key] = c.value;
    }
    // The changed value is written back to text so the errors go through the text reader, the same
    // path as the whole-value tests.
    auto result = policy_from_json(util::write_json_compact(policy));
    ASSERT_FALSE(result.has_value()) << c.key;
    EXPECT_EQ(result.error().message, c.message) << c.key;
  }
  // -2147483648, the i32 minimum, must still be accepted, just below the values refused above.
  auto priority_limit = policy_from_json_value([] {
    Json policy = json(kPolicyText);
    policy["priority"] = -2147483648LL;
    return policy;
  }());
  ASSERT_TRUE(priority_limit.has_value());
  EXPECT_EQ(priority_limit->priority, -2147483648LL);
}

TEST(PolicyJson, ReportsProblemsOfTheWholeValue) {
  const std::vector<TextCase> cases = {
      {R"("policy")", R"(invalid type: string "policy", expected struct Policy)"},
      {R"(["6ba7b810-9dad-11d1-80b4-00c04fd430c8", "p", "ns", [1, 0, 0], {"Literal": true}, "Permission",
          "Constraint", 0, null])",
       "invalid length 9, expected struct Policy with 10 elements"},
      // Errors of the text itself are the JSON reader's, with their position.
      {R"({"id": )", "EOF while parsing a value at line 1 column 7"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
  };
  for (const TextCase& c : cases) {
    auto result = policy_from_json(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().message, c.expected);
  }
}

TEST(PolicyJson, DeeplyNestedExpressionTextIsAnErrorNotACrash) {
  std::string text = std::string(kPolicyText);
  std::string nested = R"({"Literal": true})";
  // Each level adds two objects, so 200 levels go far past the reader's recursion limit of 128.
  for (int level = 0; level < 200; ++level) nested = R"({"Unary": {"op": "Not", "operand": )" + nested + "}}";
  const std::string marker =
      R"({"Binary": {"op": "LessThanOrEqual", "left": {"Variable": "f.quantity"}, "right": {"Literal": 40}}})";
  // The marker must match kPolicyText's spacing exactly. Otherwise find returns npos and replace
  // does not substitute the nested text.
  text.replace(text.find(marker), marker.size(), nested);
  auto result = policy_from_json(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("recursion limit exceeded at line "))
      << result.error().message;
}

}  // namespace
}  // namespace kiv::policy
