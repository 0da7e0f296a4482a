// Expression rules, loosest binding first: or, and, not, comparison, additive,
// multiplicative, unary minus, cast, primary forms.
#pragma once

#include "parser/grammar/notation.h"
#include "parser/grammar/rules.h"

namespace kiv::parser::grammar {

// clang-format off

// Every expression, and every `not` and prefix `-` in a chain, is one level of nesting.
struct expression : Normal<R::expression, Nesting<or_expr>> {};
// Operands and `or` keywords form a flat sequence under one node, not a nested binary tree.
struct or_expr : Normal<R::or_expr, and_expr, Star<I<"or">, and_expr>> {};
struct and_expr : Normal<R::and_expr, not_expr, Star<I<"and">, not_expr>> {};
// `not not x` matches, with each `not` adding a nesting level before the inner not_expr.
struct not_expr : Normal<R::not_expr, Choice<Seq<I<"not">, Nesting<not_expr>>, comparison_expr>> {};
// There is at most one operator. In `a < b < c`, matching stops after `a < b`, and the `< c` left
// over fails the enclosing rule.
struct comparison_expr : Normal<R::comparison_expr, additive_expr, Opt<comparison_op, additive_expr>> {};
// Two-character operators come first. If `>` were tried before `>=` on `a >= b`, the `=` would
// make the following operand fail, and the Opt would fall back to empty rather than retry the
// choice.
struct comparison_op : Normal<R::comparison_op,
    Choice<L<">=">, L<"<=">, L<"!=">, L<"=">, L<">">, L<"<">, I<"contains">, I<"startswith">, I<"endswith">,
           I<"matches">, I<"before">, I<"after">, I<"during">, I<"has_role">>> {};
// Operators and operands alternate flatly, as in or_expr, so `a - b + c` is a single node.
struct additive_expr : Normal<R::additive_expr, multiplicative_expr, Star<add_op, multiplicative_expr>> {};
struct add_op : Normal<R::add_op, Choice<L<"+">, L<"-">>> {};
struct multiplicative_expr : Normal<R::multiplicative_expr, unary_expr, Star<mul_op, unary_expr>> {};
struct mul_op : Normal<R::mul_op, Choice<L<"*">, L<"/">>> {};
// Each leading `-` recurses through Nesting, so `--x` matches.
struct unary_expr : Normal<R::unary_expr, Choice<Seq<L<"-">, Nesting<unary_expr>>, cast_expr>> {};
// A cast takes a string type name, for example `x as "int"`.
struct cast_expr : Normal<R::cast_expr, primary_expr, Opt<I<"as">, string_literal>> {};
// Order matters. member_access comes before identifier, so `a.b` is not split. aggregation_expr
// needs `(`, so bare `count` falls through to identifier. literal comes before identifier, so
// `true` is a boolean.
struct primary_expr : Normal<R::primary_expr,
    Choice<Seq<L<"(">, expression, L<")">>, group_by_expr, member_access, aggregation_expr, quantified_expr,
           instance_reference, literal, identifier>> {};

// All parts are required except the `where` filter, for example `group_by(f in flows: f.to) {
// sum(...) }`.
struct group_by_expr : Normal<R::group_by_expr,
    I<"group_by">, L<"(">, identifier, I<"in">, collection, Opt<I<"where">, expression>, L<":">, expression,
    L<")">, L<"{">, expression, L<"}">> {};
// The comprehension form is tried before the simple form inside the parentheses.
struct aggregation_expr : Normal<R::aggregation_expr,
    aggregate_fn, L<"(">, Choice<aggregation_comprehension, aggregation_simple>, L<")">> {};
struct aggregate_fn : Normal<R::aggregate_fn, Choice<I<"count">, I<"sum">, I<"min">, I<"max">, I<"avg">>> {};
// The window clause, if present, must come before `where`.
struct aggregation_comprehension : Normal<R::aggregation_comprehension,
    identifier, I<"in">, collection, Opt<window_clause>, Opt<I<"where">, expression>, L<":">, expression> {};
// For example `over last 7 "days"`; the number and unit string are both required.
struct window_clause : Normal<R::window_clause, I<"over">, I<"last">, number, string_literal> {};
// This matches a collection or identifier with at most one `.field`, for example
// `sum(flows.quantity)`.
struct aggregation_simple : Normal<R::aggregation_simple,
    Choice<collection, identifier>, Opt<L<".">, identifier>> {};
// The body must be parenthesised, for example `forall f in flows: (f.quantity > 0)`.
struct quantified_expr : Normal<R::quantified_expr,
    quantifier, identifier, I<"in">, collection, L<":">, L<"(">, expression, L<")">> {};
// `exists_unique` comes before `exists`. Otherwise `exists` would match its prefix and leave
// `_unique`.
struct quantifier : Normal<R::quantifier, Choice<I<"exists_unique">, I<"forall">, I<"exists">>> {};
struct collection : Normal<R::collection,
    Choice<I<"flows">, I<"entities">, I<"resources">, I<"instances">, I<"relations">>> {};
struct member_access : Normal<R::member_access, identifier, L<".">, identifier> {};
// The `@` form is also how instance fields refer to other instances.
struct instance_reference : Atomic<R::instance_reference, L<"@">, identifier> {};

// time_literal and multiline_string come before string_literal, since all three start with `"`; a
// `"""` would otherwise match an empty string. quantity_literal comes before number, so `5 "kg"`
// is one quantity.
struct literal : Normal<R::literal,
    Choice<time_literal, multiline_string, string_literal, interval_literal, quantity_literal, number,
           boolean>> {};
// The shape is four-two-two digits with dashes, `T`, three two-digit fields with colons, then `Z`
// or a signed hh:mm offset, all inside quotes.
struct time_literal : Atomic<R::time_literal,
    L<"\"">, Repeat<4, 4, DIGIT>, L<"-">, Repeat<2, 2, DIGIT>, L<"-">, Repeat<2, 2, DIGIT>, L<"T">,
    Repeat<2, 2, DIGIT>, L<":">, Repeat<2, 2, DIGIT>, L<":">, Repeat<2, 2, DIGIT>,
    Choice<L<"Z">, Seq<Choice<L<"+">, L<"-">>, Repeat<2, 2, DIGIT>, L<":">, Repeat<2, 2, DIGIT>>>, L<"\"">> {};
// Both bounds are plain string literals.
struct interval_literal : Normal<R::interval_literal,
    I<"interval">, L<"(">, string_literal, L<",">, string_literal, L<")">> {};
// A number immediately followed by a unit string.
struct quantity_literal : Normal<R::quantity_literal, number, string_literal> {};

// clang-format on

}  // namespace kiv::parser::grammar
