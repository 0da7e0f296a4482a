// The source form of expressions: every node kind spelled as the grammar reads it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "interchange/expression_source.h"

namespace kiv::interchange {
namespace {

using policy::AggregateFunction;
using policy::BinaryOp;
using policy::Expression;
using policy::UnaryOp;
using policy::WindowSpec;

// Shorthand factories for the cases below; number always builds a double literal, so number(10) is
// spelled "10.0".
Expression var(std::string name) {
  return Expression::variable(std::move(name));
}
Expression number(double value) {
  return Expression::literal(util::Json(value));
}
Expression flows() {
  return var("flows");
}
// f.quantity >= 10 built from a member access, reused both alone and as a quantifier body.
Expression quantity_at_least_10() {
  return Expression::binary(BinaryOp::GreaterThanOrEqual, Expression::member_access("f", "quantity"),
                            number(10));
}

// The name is printed on a failed comparison to identify the row.
struct Case {
  std::string name;
  Expression expression;
  std::string text;
};

std::vector<Case> cases() {
  std::vector<Case> table;
  // Moves each part into a new Case at the end of the table.
  auto add = [&](std::string name, Expression expression, std::string text) {
    table.push_back(Case{std::move(name), std::move(expression), std::move(text)});
  };
  add("comparison", quantity_at_least_10(), "(f.quantity >= 10.0)");
  // The quantifier adds parentheses around its body, and the comparison keeps its own, which gives
  // the doubled "((...))".
  add("forall", Expression::quantifier(policy::Quantifier::ForAll, "f", flows(), quantity_at_least_10()),
      "forall f in flows: ((f.quantity >= 10.0))");
  add("exists_unique",
      Expression::quantifier(policy::Quantifier::ExistsUnique, "e", var("entities"), var("x")),
      "exists_unique e in entities: (x)");
  add("not", Expression::unary(UnaryOp::Not, var("x")), "not x");
  // Negation is spelled "- " with a space, and the double 5 becomes "5.0".
  add("negate", Expression::unary(UnaryOp::Negate, number(5)), "- 5.0");
  // Equality is spelled "=", and a string literal is written as quoted JSON.
  add("equality", Expression::binary(BinaryOp::Equal, var("a"), Expression::literal(util::Json("b"))),
      "(a = \"b\")");
  add("words", Expression::binary(BinaryOp::HasRole, var("a"), var("b")), "(a has_role b)");
  // In source form the unit of a quantity is quoted, which is how the grammar reads a quantity
  // literal.
  add("quantity", Expression::quantity_literal(*util::Decimal::parse("100.50"), "USD"), "100.50 \"USD\"");
  add("cast", Expression::cast(Expression::quantity_literal(*util::Decimal::parse("10"), "kg"), "g"),
      "10 \"kg\" as \"g\"");
  // Time and interval literals are written as quoted strings, the interval as interval("a", "b").
  add("time", Expression::time_literal("2024-05-01T10:00:00Z"), "\"2024-05-01T10:00:00Z\"");
  add("interval", Expression::interval_literal("09:00", "17:00"), "interval(\"09:00\", \"17:00\")");
  add("null literal", Expression::literal(util::Json(nullptr)), "null");
  add("simple aggregation",
      Expression::aggregation(AggregateFunction::Count, flows(), std::nullopt, std::nullopt), "count(flows)");
  add("aggregation field", Expression::aggregation(AggregateFunction::Sum, flows(), "quantity", std::nullopt),
      "sum(flows.quantity )");
  // An aggregation filter is written after the lowercase keyword where.
  add("aggregation field filter",
      Expression::aggregation(AggregateFunction::Max, flows(), "quantity", var("ok")),
      "max(flows.quantity where ok)");
  add("aggregation filter", Expression::aggregation(AggregateFunction::Min, flows(), std::nullopt, var("ok")),
      "min(flows where ok)");
  // The window clause is spelled over last 7 "days", and the target unit is written after the
  // projection as as "USD".
  add("comprehension",
      Expression::aggregation_comprehension(
          AggregateFunction::Sum, "f", flows(), WindowSpec{7, "days"},
          Expression::binary(BinaryOp::Equal, Expression::member_access("f", "resource"),
                             Expression::literal(util::Json("Cash"))),
          Expression::member_access("f", "quantity"), "USD"),
      "sum(f in flows over last 7 \"days\" WHERE (f.resource = \"Cash\"): f.quantity as \"USD\")");
  // A predicate of literal true leaves the where part out entirely.
  add("comprehension without where",
      Expression::aggregation_comprehension(AggregateFunction::Avg, "f", flows(), std::nullopt,
                                            Expression::literal(util::Json(true)), var("f"), std::nullopt),
      "avg(f in flows: f)");
  // group_by writes its filter with where, the key after the colon and the condition in braces.
  add("group_by",
      Expression::group_by("f", flows(), var("ok"), Expression::member_access("f", "resource"),
                           Expression::binary(BinaryOp::GreaterThan, var("n"), number(1))),
      "group_by(f in flows where ok: f.resource) { (n > 1.0) }");
  return table;
}

TEST(ExpressionSource, SpellsEveryKindAsTheGrammarReadsIt) {
  for (const Case& c : cases()) EXPECT_EQ(source_form(c.expression), c.text) << c.name;
}

// Without options, "(not a = b)" would read back as not applied to the whole comparison (see
// GrammarExpressions.PrecedenceAndAssociativity), so parenthesize_ambiguous_operands wraps the not
// operand of a comparison.
TEST(ExpressionSource, OptionsForTextThatReadsBackExactly) {
  const SourceFormOptions exact{.numbers_without_exponent = true, .parenthesize_ambiguous_operands = true};
  Expression not_a = Expression::unary(UnaryOp::Not, var("a"));
  Expression compared = Expression::binary(BinaryOp::Equal, not_a, var("b"));
  EXPECT_EQ(source_form(compared), "(not a = b)");
  EXPECT_EQ(source_form(compared, exact), "((not a) = b)");
  Expression joined = Expression::binary(BinaryOp::And, not_a, var("b"));
  // Under and the not operand reads back unchanged, so no parentheses are added.
  EXPECT_EQ(source_form(joined, exact), "(not a and b)");
  Expression cast = Expression::cast(Expression::unary(UnaryOp::Negate, var("x")), "kg");
  // "-x as kg" would read back as a negated cast, so a negated operand of a cast is parenthesized.
  EXPECT_EQ(source_form(cast, exact), "(- x) as \"kg\"");
  // A cast inside a cast is parenthesized, since the grammar rejects "x as \"kg\" as \"g\"".
  EXPECT_EQ(source_form(Expression::cast(cast, "g"), exact), "((- x) as \"kg\") as \"g\"");
  EXPECT_EQ(source_form(Expression::unary(UnaryOp::Negate, not_a), exact), "- (not a)");
  // By default a large double may use an exponent, which the grammar's number rule rejects;
  // numbers_without_exponent writes every digit, while 2.5 stays as it is.
  EXPECT_EQ(source_form(number(1e20)), "1e20");
  EXPECT_EQ(source_form(number(1e20), exact), "100000000000000000000");
  EXPECT_EQ(source_form(number(2.5), exact), "2.5");
}

// Builds a left-nested and chain 200000 deep on a new thread with that thread's default stack, so
// source_form must not recurse once per level.
TEST(ExpressionSource, LongChainsNeedNoDeepStack) {
  std::string text;
  std::thread([&] {
    Expression chain = var("x");
    for (int i = 0; i < 200000; ++i) chain = Expression::binary(BinaryOp::And, std::move(chain), var("x"));
    text = source_form(chain);
  }).join();
  // Each link adds "(", " and ", "x" and ")", 8 characters, around the previous text, which starts
  // as the single "x": 200000 * 8 + 1.
  EXPECT_EQ(text.size(), 200000 * 8 + 1);
}

}  // namespace
}  // namespace kiv::interchange
