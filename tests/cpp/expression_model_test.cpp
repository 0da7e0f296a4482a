// Tests for the expression tree: operators, construction, structural equality, copying
// and the Policy record.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "graph/concept_id.h"
#include "policy/expression.h"
#include "policy/operators.h"
#include "policy/policy.h"
#include "policy/render.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

// Dereferences the parse result without checking it, so callers must pass text that parses as a
// decimal.
util::Decimal decimal(std::string_view text) {
  return *util::Decimal::parse(text);
}
E var(std::string name) {
  return E::variable(std::move(name));
}
E lit(Json value) {
  return E::literal(std::move(value));
}
// Shorthand that moves both operands into a Binary node.
E bin(BinaryOp op, E left, E right) {
  return E::binary(op, std::move(left), std::move(right));
}

// ---------------------------------------------------------------------------------------
// Operators

TEST(ExpressionOperators, BinaryOpsHaveOrdinalsNamesAndTokens) {
  // One row per operator: its expected enumeration index, the name used for lookup, and the token
  // used when rendering.
  struct Case {
    BinaryOp op;
    size_t ordinal;
    std::string_view name;
    std::string_view token;
  };
  const std::vector<Case> cases = {
      {BinaryOp::And, 0, "And", "AND"},
      {BinaryOp::Or, 1, "Or", "OR"},
      {BinaryOp::Equal, 2, "Equal", "=="},
      {BinaryOp::NotEqual, 3, "NotEqual", "!="},
      {BinaryOp::GreaterThan, 4, "GreaterThan", ">"},
      {BinaryOp::LessThan, 5, "LessThan", "<"},
      {BinaryOp::GreaterThanOrEqual, 6, "GreaterThanOrEqual", ">="},
      {BinaryOp::LessThanOrEqual, 7, "LessThanOrEqual", "<="},
      {BinaryOp::Plus, 8, "Plus", "+"},
      {BinaryOp::Minus, 9, "Minus", "-"},
      {BinaryOp::Multiply, 10, "Multiply", "*"},
      {BinaryOp::Divide, 11, "Divide", "/"},
      {BinaryOp::Contains, 12, "Contains", "CONTAINS"},
      {BinaryOp::StartsWith, 13, "StartsWith", "STARTS_WITH"},
      {BinaryOp::EndsWith, 14, "EndsWith", "ENDS_WITH"},
      {BinaryOp::Matches, 15, "Matches", "MATCHES"},
      {BinaryOp::HasRole, 16, "HasRole", "HAS_ROLE"},
      {BinaryOp::Before, 17, "Before", "BEFORE"},
      {BinaryOp::After, 18, "After", "AFTER"},
      {BinaryOp::During, 19, "During", "DURING"},
  };
  // Comparing against the count of known names makes the test fail if an operator is added without
  // a row here.
  ASSERT_EQ(cases.size(), kBinaryOpNames.size());
  for (const Case& c : cases) {
    EXPECT_EQ(ordinal(c.op), c.ordinal) << c.name;
    EXPECT_EQ(name_of(c.op), c.name);
    EXPECT_EQ(display_token(c.op), c.token) << c.name;
    // Lookup by name must return the same operator, so name_of and binary_op_from_name round-trip
    // for all twenty operators.
    EXPECT_EQ(binary_op_from_name(c.name), c.op);
  }
}

TEST(ExpressionOperators, SmallEnumerationsHaveOrdinalsNamesAndTokens) {
  // The unary token for Negate is "-", while Not renders as the word "NOT".
  EXPECT_EQ(ordinal(UnaryOp::Negate), 1u);
  EXPECT_EQ(display_token(UnaryOp::Not), "NOT");
  EXPECT_EQ(display_token(UnaryOp::Negate), "-");
  EXPECT_EQ(unary_op_from_name("Negate"), UnaryOp::Negate);

  const std::vector<std::pair<AggregateFunction, std::string_view>> functions = {
      {AggregateFunction::Count, "COUNT"}, {AggregateFunction::Sum, "SUM"}, {AggregateFunction::Min, "MIN"},
      {AggregateFunction::Max, "MAX"},     {AggregateFunction::Avg, "AVG"},
  };
  // The vector index doubles as the expected ordinal, so this also pins the order Count, Sum, Min,
  // Max, Avg.
  for (size_t index = 0; index < functions.size(); ++index) {
    const auto [function, token] = functions[index];
    EXPECT_EQ(ordinal(function), index);
    EXPECT_EQ(display_token(function), token);
    // The round trip goes through name_of, not the upper-case display token. The next test shows
    // that lookup rejects the token.
    EXPECT_EQ(aggregate_function_from_name(name_of(function)), function);
  }

  EXPECT_EQ(ordinal(Quantifier::ExistsUnique), 2u);
  // Unlike the other enumerations, the quantifier's display token is the same as its name.
  EXPECT_EQ(display_token(Quantifier::ExistsUnique), "ExistsUnique");
  EXPECT_EQ(quantifier_from_name("Exists"), Quantifier::Exists);
}

// The lookups accept only the exact mixed-case names. Lower-case forms and the display tokens
// ("AND", "COUNT") both yield nullopt.
TEST(ExpressionOperators, NamesAreCaseSensitive) {
  EXPECT_EQ(binary_op_from_name("and"), std::nullopt);
  EXPECT_EQ(binary_op_from_name("AND"), std::nullopt);
  EXPECT_EQ(unary_op_from_name("not"), std::nullopt);
  EXPECT_EQ(aggregate_function_from_name("COUNT"), std::nullopt);
  EXPECT_EQ(quantifier_from_name("forall"), std::nullopt);
  EXPECT_EQ(modality_from_name("permission"), std::nullopt);
  // Obligation is a valid name for PolicyKind as well as for Modality, and the two are separate
  // enumerations.
  EXPECT_EQ(policy_kind_from_name("Obligation"), PolicyKind::Obligation);
}

// ---------------------------------------------------------------------------------------
// Construction

TEST(ExpressionModel, ConstructorsKeepTheirFields) {
  E group = E::group_by("f", var("flows"), var("p"), var("k"), var("c"));
  ASSERT_EQ(group.kind(), ExpressionKind::GroupBy);
  // as<T> returns the payload of the stored alternative; the test asserts the kind first so the
  // access matches what is held.
  const auto& payload = group.as<E::GroupBy>();
  EXPECT_EQ(payload.variable, "f");
  EXPECT_EQ(payload.collection.as<E::Variable>().name, "flows");
  // The filter is optional on GroupBy, so it must be checked before it is dereferenced.
  ASSERT_TRUE(payload.filter.has_value());
  EXPECT_EQ(payload.filter->as<E::Variable>().name, "p");
  EXPECT_EQ(payload.key.as<E::Variable>().name, "k");
  EXPECT_EQ(payload.condition.as<E::Variable>().name, "c");

  E comprehension = E::aggregation_comprehension(AggregateFunction::Avg, "f", var("flows"),
                                                 WindowSpec{7, "days"}, lit(true), var("f.quantity"), "kg");
  const auto& fields = comprehension.as<E::AggregationComprehension>();
  EXPECT_EQ(fields.function, AggregateFunction::Avg);
  EXPECT_EQ(fields.window, (WindowSpec{7, "days"}));
  EXPECT_EQ(fields.target_unit, "kg");
  // is_literal_bool is true only for a literal bool equal to the requested value. It is false for
  // the other value and for a non-literal such as the Variable projection.
  EXPECT_TRUE(is_literal_bool(fields.predicate, true));
  EXPECT_FALSE(is_literal_bool(fields.predicate, false));
  EXPECT_FALSE(is_literal_bool(fields.projection, true));

  E quantity = E::quantity_literal(decimal("100.50"), "USD");
  // to_string keeps the scale that was parsed, so trailing zeros survive.
  EXPECT_EQ(quantity.as<E::QuantityLiteral>().value.to_string(), "100.50");
}

TEST(ExpressionModel, KindsFollowDeclarationOrder) {
  // Built by an immediately invoked lambda so the vector can be const while still being filled
  // with emplace_back.
  const std::vector<std::pair<E, std::string_view>> cases = [] {
    std::vector<std::pair<E, std::string_view>> list;
    list.emplace_back(lit(1), "Literal");
    list.emplace_back(E::quantity_literal(decimal("1"), "kg"), "QuantityLiteral");
    list.emplace_back(E::time_literal("t"), "TimeLiteral");
    list.emplace_back(E::interval_literal("a", "b"), "IntervalLiteral");
    list.emplace_back(var("x"), "Variable");
    list.emplace_back(E::group_by("v", var("c"), std::nullopt, var("k"), var("d")), "GroupBy");
    list.emplace_back(bin(BinaryOp::And, var("a"), var("b")), "Binary");
    list.emplace_back(E::unary(UnaryOp::Not, var("a")), "Unary");
    list.emplace_back(E::cast(var("a"), "kg"), "Cast");
    list.emplace_back(E::quantifier(Quantifier::ForAll, "f", var("flows"), var("c")), "Quantifier");
    list.emplace_back(E::member_access("a", "b"), "MemberAccess");
    list.emplace_back(E::aggregation(AggregateFunction::Count, var("flows"), std::nullopt, std::nullopt),
                      "Aggregation");
    list.emplace_back(E::aggregation_comprehension(AggregateFunction::Count, "f", var("flows"), std::nullopt,
                                                   lit(true), var("f"), std::nullopt),
                      "AggregationComprehension");
    return list;
  }();
  // One case per kind; the count check fails if a kind is added without being listed here.
  ASSERT_EQ(cases.size(), kExpressionKindCount);
  for (size_t index = 0; index < cases.size(); ++index) {
    // The kind's numeric value must equal its position, so kinds are numbered in declaration order
    // starting at zero.
    EXPECT_EQ(static_cast<size_t>(cases[index].first.kind()), index);
    EXPECT_EQ(name_of(cases[index].first.kind()), cases[index].second);
    // name_of and the name table must agree for every index.
    EXPECT_EQ(expression_kind_names()[index], cases[index].second);
  }
}

TEST(ExpressionModel, VisitReachesThePayload) {
  E expression = bin(BinaryOp::Plus, lit(1), var("x"));
  // The generic lambda is instantiated for every payload type, and if constexpr picks out Binary.
  // A visitor must therefore compile for all alternatives and return one common type.
  std::string seen = expression.visit([](const auto& node) -> std::string {
    if constexpr (std::is_same_v<std::decay_t<decltype(node)>, E::Binary>) {
      return std::string(name_of(node.op));
    } else {
      return "other";
    }
  });
  EXPECT_EQ(seen, "Plus");
  // get_if gives nullptr for a kind the node does not hold, and a non-null pointer only for the
  // held one.
  EXPECT_EQ(expression.get_if<E::Unary>(), nullptr);
  ASSERT_NE(expression.get_if<E::Binary>(), nullptr);
  // as<T> hands back a mutable reference, so changing the operator in place shows up in the
  // rendered text.
  expression.as<E::Binary>().op = BinaryOp::Minus;
  EXPECT_EQ(render(expression), "(1 - x)");
}

// ---------------------------------------------------------------------------------------
// Equality and copying

TEST(ExpressionEquality, ComparesEveryField) {
  // Small builders that vary just one optional part at a time, so each case isolates the presence
  // or value of a single field.
  auto agg = [](std::optional<std::string> field, std::optional<E> filter) {
    return E::aggregation(AggregateFunction::Sum, var("flows"), std::move(field), std::move(filter));
  };
  auto comprehension = [](std::optional<WindowSpec> window, std::optional<std::string> target_unit) {
    return E::aggregation_comprehension(AggregateFunction::Sum, "f", var("flows"), std::move(window),
                                        lit(true), var("f.q"), std::move(target_unit));
  };
  // Each row holds two trees, whether they should compare equal, and a label that is printed when
  // the check fails.
  struct Case {
    E left;
    E right;
    bool equal;
    std::string what;
  };
  std::vector<Case> cases;
  cases.push_back(
      {bin(BinaryOp::And, lit(true), var("x")), bin(BinaryOp::And, lit(true), var("x")), true, "same"});
  cases.push_back(
      {bin(BinaryOp::And, lit(true), var("x")), bin(BinaryOp::Or, lit(true), var("x")), false, "op"});
  cases.push_back(
      {bin(BinaryOp::And, var("a"), var("b")), bin(BinaryOp::And, var("b"), var("a")), false, "order"});
  cases.push_back(
      {bin(BinaryOp::And, var("a"), var("b")), bin(BinaryOp::And, var("a"), var("c")), false, "child"});
  // An unsigned 1 and a double 1.0 are different literals, while the signed and unsigned 1 in the
  // next row compare equal.
  cases.push_back({lit(uint64_t{1}), lit(1.0), false, "integer and double literals"});
  cases.push_back({lit(int64_t{1}), lit(uint64_t{1}), true, "signed and unsigned integers"});
  cases.push_back({lit(Json::parse(R"({"a":[1,{"b":null}]})")), lit(Json::parse(R"({"a":[1,{"b":null}]})")),
                   true, "nested literal"});
  cases.push_back({lit(Json::parse(R"({"a":[1,{"b":null}]})")), lit(Json::parse(R"({"a":[1,{"b":false}]})")),
                   false, "nested literal difference"});
  // Quantity values compare by numeric value: 1.0 and 1.00 are equal even though their scales
  // differ.
  cases.push_back({E::quantity_literal(decimal("1.0"), "kg"), E::quantity_literal(decimal("1.00"), "kg"),
                   true, "decimals by value"});
  cases.push_back(
      {E::quantity_literal(decimal("1"), "kg"), E::quantity_literal(decimal("1"), "g"), false, "unit"});
  // A variable "x" and a member access with an empty member are different kinds, so they are never
  // equal.
  cases.push_back({var("x"), E::member_access("x", ""), false, "kinds"});
  cases.push_back({agg("q", std::nullopt), agg(std::nullopt, std::nullopt), false, "field presence"});
  cases.push_back({agg(std::nullopt, var("p")), agg(std::nullopt, std::nullopt), false, "filter presence"});
  cases.push_back({agg(std::nullopt, var("p")), agg(std::nullopt, var("p")), true, "same filter"});
  // Window units are compared case-sensitively, so "days" and "Days" differ.
  cases.push_back({comprehension(WindowSpec{7, "days"}, std::nullopt),
                   comprehension(WindowSpec{7, "Days"}, std::nullopt), false, "window unit"});
  cases.push_back(
      {comprehension(std::nullopt, "kg"), comprehension(std::nullopt, std::nullopt), false, "target unit"});
  cases.push_back({E::group_by("v", var("c"), std::nullopt, var("k"), var("d")),
                   E::group_by("v", var("c"), var("k"), var("k"), var("d")), false, "group filter presence"});
  cases.push_back({E::quantifier(Quantifier::ForAll, "f", var("flows"), var("c")),
                   E::quantifier(Quantifier::Exists, "f", var("flows"), var("c")), false, "quantifier"});
  cases.push_back({E::cast(var("x"), "kg"), E::cast(var("x"), "g"), false, "cast target"});
  // Each pair is compared in both directions to show that equality is symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    EXPECT_EQ(c.right == c.left, c.equal) << c.what;
  }
}

TEST(ExpressionEquality, CopiesAreDeepAndIndependent) {
  // A nested tree with an optional filter, so the copy below has to reach into child nodes.
  E original = E::group_by("f", var("flows"), bin(BinaryOp::GreaterThan, var("f.q"), lit(0)), var("f.r"),
                           E::unary(UnaryOp::Not, lit(false)));
  E copy = original;
  EXPECT_EQ(copy, original);
  // Changing a node deep inside the copy leaves the original unchanged, which proves the copy does
  // not share children.
  copy.as<E::GroupBy>().filter->as<E::Binary>().right = lit(1);
  EXPECT_NE(copy, original);
  // The render format is group_by(var in collection WHERE filter: key) { condition }.
  EXPECT_EQ(render(original), "group_by(f in flows WHERE (f.q > 0): f.r) { NOT false }");

  E assigned = var("x");
  assigned = original;
  EXPECT_EQ(assigned, original);
  // Move assignment carries the changed filter (f.q > 1) into the target.
  assigned = std::move(copy);
  EXPECT_EQ(render(assigned), "group_by(f in flows WHERE (f.q > 1): f.r) { NOT false }");
}

TEST(ExpressionEquality, MovedFromHandlesAreEmptyAndSafe) {
  E tree = bin(BinaryOp::And, var("a"), var("b"));
  E taken = std::move(tree);
  // A moved-from handle reports itself empty.
  EXPECT_TRUE(tree.is_empty());  // NOLINT(bugprone-use-after-move): the empty state is the point
  EXPECT_FALSE(taken.is_empty());
  // Copying an empty handle gives another empty handle. Two empty handles compare equal, while
  // empty and non-empty differ.
  E copy_of_empty = tree;
  EXPECT_TRUE(copy_of_empty.is_empty());
  EXPECT_EQ(copy_of_empty, tree);
  EXPECT_NE(copy_of_empty, taken);
  // Assigning a new tree to a moved-from handle makes it usable again.
  tree = var("c");
  EXPECT_EQ(render(tree), "c");
}

// ---------------------------------------------------------------------------------------
// Policy

TEST(PolicyRecord, MakeDerivesTheIdAndSetsDefaults) {
  // make takes the name first and the namespace second; every other field gets a default.
  Policy policy =
      Policy::make("max_load", "logistics", bin(BinaryOp::LessThanOrEqual, var("f.quantity"), lit(40.0)));
  // The id comes from concept_id with the namespace first and the name second, the opposite order
  // to make's arguments.
  EXPECT_EQ(policy.id, graph::concept_id("logistics", "max_load"));
  EXPECT_EQ(policy.name, "max_load");
  EXPECT_EQ(policy.namespace_name, "logistics");
  EXPECT_EQ(policy.version, (graph::SemanticVersion{1, 0, 0}));
  EXPECT_EQ(policy.modality, Modality::Obligation);
  EXPECT_EQ(policy.kind, PolicyKind::Constraint);
  EXPECT_EQ(policy.priority, 0);
  EXPECT_EQ(policy.rationale, std::nullopt);
  EXPECT_TRUE(policy.tags.empty());
  // The double literal 40.0 renders with its decimal point.
  EXPECT_EQ(render(policy.expression), "(f.quantity <= 40.0)");

  Policy copy = policy;
  EXPECT_EQ(copy, policy);
  // Tags take part in Policy equality, so adding one makes the copy differ.
  copy.tags.push_back("safety");
  EXPECT_NE(copy, policy);
}

TEST(PolicyRecord, ModalityAndKindSpellings) {
  EXPECT_EQ(name_of(Modality::Obligation), "Obligation");
  EXPECT_EQ(name_of(Modality::Prohibition), "Prohibition");
  EXPECT_EQ(name_of(Modality::Permission), "Permission");
  EXPECT_EQ(name_of(PolicyKind::Constraint), "Constraint");
  EXPECT_EQ(name_of(PolicyKind::Derivation), "Derivation");
  EXPECT_EQ(name_of(PolicyKind::Obligation), "Obligation");
  // Permission has the underlying value 2 in the Modality enumeration.
  EXPECT_EQ(static_cast<int>(Modality::Permission), 2);
  EXPECT_EQ(modality_from_name("Prohibition"), Modality::Prohibition);
  EXPECT_EQ(policy_kind_from_name("Derivation"), PolicyKind::Derivation);
}

}  // namespace
}  // namespace kiv::policy
