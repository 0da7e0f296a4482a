// Primary expression forms: literals, member access, aggregations (simple and
// comprehension), quantified expressions and group-by.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parser/builder/expressions.h"
#include "parser/builder/keywords.h"
#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"
#include "util/echo.h"
#include "util/unicode.h"

namespace kiv::parser::builder {
namespace {

using policy::AggregateFunction;
using policy::Expression;

// The aggregate function words, matched with find_keyword against the text of an aggregate_fn
// node.
constexpr std::array<KeywordValue<AggregateFunction>, 5> kAggregateFunctions = {{
    {"count", AggregateFunction::Count},
    {"sum", AggregateFunction::Sum},
    {"min", AggregateFunction::Min},
    {"max", AggregateFunction::Max},
    {"avg", AggregateFunction::Avg},
}};

// The quantifier words, matched the same way against a quantifier node.
constexpr std::array<KeywordValue<policy::Quantifier>, 3> kQuantifiers = {{
    {"forall", policy::Quantifier::ForAll},
    {"exists", policy::Quantifier::Exists},
    {"exists_unique", policy::Quantifier::ExistsUnique},
}};

// Collections are named by their word in lower case.
Expression collection_variable(ParseNode collection) {
  // Lower-casing makes "Flows" and "flows" the same variable. Identifiers used as sources are not
  // lower-cased.
  return Expression::variable(util::ascii_lower(collection.text()));
}

// The interval takes two string literals, start then end. Both are decoded but kept as text; no
// times are parsed here.
Built<Expression> build_interval(ParseNode interval) {
  ChildCursor children(interval);
  std::optional<ParseNode> start = children.take(Rule::string_literal);
  if (!start) return grammar_error("Expected start time in interval literal");
  std::optional<ParseNode> end = children.take(Rule::string_literal);
  if (!end) return grammar_error("Expected end time in interval literal");
  KIV_ASSIGN_OR_RETURN(std::string start_text, decode_string_literal(start->text()));
  // Start is decoded before end, so a bad start is the error that gets reported.
  KIV_ASSIGN_OR_RETURN(std::string end_text, decode_string_literal(end->text()));
  return Expression::interval_literal(std::move(start_text), std::move(end_text));
}

// A quantity's number is parsed as a Decimal, unlike a plain number literal, which becomes a
// double.
Built<Expression> build_quantity(ParseNode quantity) {
  ChildCursor children(quantity);
  std::optional<ParseNode> number = children.take(Rule::number);
  if (!number) return grammar_error("Expected number in quantity literal");
  std::optional<ParseNode> unit = children.take(Rule::string_literal);
  if (!unit) return grammar_error("Expected unit string in quantity literal");
  KIV_ASSIGN_OR_RETURN(util::Decimal value, parse_decimal(number->text()));
  KIV_ASSIGN_OR_RETURN(std::string unit_text, decode_string_literal(unit->text()));
  return Expression::quantity_literal(value, std::move(unit_text));
}

// The collection word (lower-cased) or an identifier (as written) of a simple aggregation.
Built<Expression> aggregation_source(ParseNode source) {
  // A collection word is lower-cased while an identifier is kept as written: "Flows" becomes
  // "flows", but "myVar" stays "myVar".
  if (source.rule() == Rule::collection) return collection_variable(source);
  if (source.rule() == Rule::identifier) return Expression::variable(std::string(source.text()));
  return grammar_error(fmt::format("Expected collection or identifier, got {}", source.rule_name()));
}

Built<Expression> build_simple_aggregation(AggregateFunction function, ParseNode simple) {
  ChildCursor children(simple);
  std::optional<ParseNode> source = children.take();
  if (!source) return grammar_error("Expected collection or identifier in aggregation_simple");
  KIV_ASSIGN_OR_RETURN(Expression collection, aggregation_source(*source));
  std::optional<std::string> field;
  // The field is optional. Without it, the aggregation applies to the collection itself.
  if (std::optional<ParseNode> field_node = children.take(Rule::identifier)) {
    field = std::string(field_node->text());
  }
  return Expression::aggregation(function, std::move(collection), std::move(field), std::nullopt);
}

// The amount is parsed by parse_window_amount into a uint64_t. The unit stays as decoded text and
// is not checked against the duration units here.
Built<policy::WindowSpec> build_window(ParseNode window) {
  ChildCursor children(window);
  std::optional<ParseNode> amount = children.take(Rule::number);
  if (!amount) return grammar_error("Expected duration in window clause");
  std::optional<ParseNode> unit = children.take(Rule::string_literal);
  if (!unit) return grammar_error("Expected unit in window clause");
  KIV_ASSIGN_OR_RETURN(uint64_t duration, parse_window_amount(amount->text()));
  KIV_ASSIGN_OR_RETURN(std::string unit_text, decode_string_literal(unit->text()));
  return policy::WindowSpec{duration, std::move(unit_text)};
}

// The children come in this order: variable, collection, an optional window_clause, then one or
// two expressions. Any other child after the window is an error.
Built<Expression> build_comprehension(AggregateFunction function, ParseNode comprehension) {
  ChildCursor children(comprehension);
  std::optional<ParseNode> variable = children.take(Rule::identifier);
  if (!variable) return grammar_error("Expected variable in aggregation comprehension");
  std::optional<ParseNode> collection = children.take(Rule::collection);
  if (!collection) return grammar_error("Expected collection in aggregation comprehension");
  std::optional<policy::WindowSpec> window;
  if (std::optional<ParseNode> window_node = children.take(Rule::window_clause)) {
    KIV_ASSIGN_OR_RETURN(window, build_window(*window_node));
  }
  std::vector<ParseNode> expressions;
  while (std::optional<ParseNode> child = children.take()) {
    if (child->rule() != Rule::expression) {
      return grammar_error(
          fmt::format("Unexpected token {} in aggregation comprehension", child->rule_name()));
    }
    expressions.push_back(*child);
  }
  if (expressions.empty()) {
    return grammar_error("Expected predicate expression, projection, or window in aggregation comprehension");
  }
  if (expressions.size() > 2) {
    return grammar_error(
        fmt::format("Unexpected number of expressions in aggregation comprehension: {}", expressions.size()));
  }
  // One expression is the projection, with a predicate of literal true. With two, the first is the
  // predicate and the last the projection: [p, q] gives predicate p and projection q, while [q]
  // gives true and q.
  Expression predicate = Expression::literal(util::Json(true));
  if (expressions.size() == 2) {
    KIV_ASSIGN_OR_RETURN(predicate, build_expression(expressions[0]));
  }
  KIV_ASSIGN_OR_RETURN(Expression projection, build_expression(expressions.back()));
  return Expression::aggregation_comprehension(function, std::string(variable->text()),
                                               collection_variable(*collection), std::move(window),
                                               std::move(predicate), std::move(projection), std::nullopt);
}

}  // namespace

// The form is chosen by the literal's first child. Quantities and intervals have their own
// builders, and plain numbers and booleans become JSON literals.
Built<Expression> build_literal(ParseNode literal) {
  std::optional<ParseNode> inner = literal.first_child();
  if (!inner) return grammar_error("Expected literal content");
  switch (inner->rule()) {
    case Rule::time_literal: {
      const std::string_view text = inner->text();
      // The first and last characters, the literal's delimiters, are dropped. The inner text is
      // kept without decoding.
      return Expression::time_literal(std::string(text.substr(1, text.size() - 2)));
    }
    case Rule::string_literal:
    case Rule::multiline_string: {
      // decode_text decodes both single-line and multiline strings, so both become the same string
      // literal.
      KIV_ASSIGN_OR_RETURN(std::string text, decode_text(*inner));
      return Expression::literal(util::Json(std::move(text)));
    }
    case Rule::interval_literal:
      return build_interval(*inner);
    case Rule::quantity_literal:
      return build_quantity(*inner);
    case Rule::number: {
      KIV_ASSIGN_OR_RETURN(double value, parse_number_value(inner->text()));
      return Expression::literal(util::Json(value));
    }
    case Rule::boolean:
      return Expression::literal(util::Json(decode_boolean(inner->text())));
    default:
      // A literal kind not handled here is reported as an InvalidExpression, not as a grammar
      // error.
      return invalid_expression(fmt::format("Unknown literal type: {}", inner->rule_name()));
  }
}

Built<Expression> build_member_access(ParseNode access) {
  ChildCursor children(access);
  std::optional<ParseNode> object = children.take(Rule::identifier);
  if (!object) return grammar_error("Expected object identifier in member access");
  std::optional<ParseNode> member = children.take(Rule::identifier);
  if (!member) return grammar_error("Expected member identifier in member access");
  // Both names are kept as written, with no lower-casing, unlike collection words.
  return Expression::member_access(std::string(object->text()), std::string(member->text()));
}

Built<Expression> build_aggregation(ParseNode aggregation) {
  ChildCursor children(aggregation);
  std::optional<ParseNode> function_node = children.take(Rule::aggregate_fn);
  if (!function_node) return grammar_error("Expected aggregate function in aggregation expression");
  std::optional<AggregateFunction> function = find_keyword(kAggregateFunctions, function_node->text());
  // When the grammar accepted a word that the table lacks, it is an InvalidExpression, and the
  // text is quoted through util::echo.
  if (!function)
    return invalid_expression(
        fmt::format("Unknown aggregate function: {}", util::echo(function_node->text())));
  std::optional<ParseNode> body = children.take();
  if (!body) return grammar_error("Expected collection in aggregation expression");
  // The body's rule decides the form. Any body other than a comprehension is handled as a simple
  // aggregation, which checks its own source.
  if (body->rule() == Rule::aggregation_comprehension) return build_comprehension(*function, *body);
  return build_simple_aggregation(*function, *body);
}

Built<Expression> build_quantified(ParseNode quantified) {
  ChildCursor children(quantified);
  std::optional<ParseNode> quantifier_node = children.take(Rule::quantifier);
  if (!quantifier_node) return grammar_error("Expected quantifier in quantified expression");
  std::optional<policy::Quantifier> quantifier = find_keyword(kQuantifiers, quantifier_node->text());
  if (!quantifier)
    return invalid_expression(fmt::format("Unknown quantifier: {}", util::echo(quantifier_node->text())));
  std::optional<ParseNode> variable = children.take(Rule::identifier);
  if (!variable) return grammar_error("Expected variable identifier in quantified expression");
  std::optional<ParseNode> collection = children.take(Rule::collection);
  if (!collection) return grammar_error("Expected collection identifier in quantified expression");
  std::optional<ParseNode> condition = children.take(Rule::expression);
  if (!condition) return grammar_error("Expected quantified condition expression");
  // The condition is built only after every child is found, so a missing part is reported before
  // any error inside the condition.
  KIV_ASSIGN_OR_RETURN(Expression condition_tree, build_expression(*condition));
  return Expression::quantifier(*quantifier, std::string(variable->text()), collection_variable(*collection),
                                std::move(condition_tree));
}

Built<Expression> build_group_by(ParseNode group_by) {
  ChildCursor children(group_by);
  std::optional<ParseNode> variable = children.take(Rule::identifier);
  if (!variable) return grammar_error("Expected variable in group_by");
  std::optional<ParseNode> collection = children.take(Rule::collection);
  if (!collection) return grammar_error("Expected collection in group_by");
  std::vector<ParseNode> expressions;
  while (std::optional<ParseNode> child = children.take(Rule::expression)) expressions.push_back(*child);
  // Between two and three expressions are allowed. A trailing child of another rule also fails
  // here, and the message counts only the expressions taken before it.
  if (expressions.size() < 2 || expressions.size() > 3 || !children.done()) {
    return grammar_error(fmt::format("Unexpected number of expressions in group_by: {}", expressions.size()));
  }
  std::optional<Expression> filter;
  // With three expressions, the first is the filter: [f, k, c] gives filter f, key k and condition
  // c, while [k, c] has no filter.
  if (expressions.size() == 3) {
    KIV_ASSIGN_OR_RETURN(filter, build_expression(expressions[0]));
  }
  // size − 2 picks the key whether or not a filter came first: index 1 of three, or index 0 of
  // two.
  KIV_ASSIGN_OR_RETURN(Expression key, build_expression(expressions[expressions.size() - 2]));
  KIV_ASSIGN_OR_RETURN(Expression condition, build_expression(expressions.back()));
  return Expression::group_by(std::string(variable->text()), collection_variable(*collection),
                              std::move(filter), std::move(key), std::move(condition));
}

}  // namespace kiv::parser::builder
