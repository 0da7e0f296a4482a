// Operator levels of expressions: or, and, not, comparison, additive, multiplicative,
// unary minus and cast. Nodes that only pass one operand through are stepped over in a
// loop rather than by a call, so the stack grows only where the source nests.
#include "parser/builder/expressions.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "parser/builder/keywords.h"
#include "parser/builder/literals.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::parser::builder {
namespace {

using policy::BinaryOp;
using policy::Expression;
using policy::UnaryOp;

// Symbols as written, words after lower-casing.
constexpr std::array<KeywordValue<BinaryOp>, 14> kComparisonOperators = {{
    {"=", BinaryOp::Equal},
    {"!=", BinaryOp::NotEqual},
    {">", BinaryOp::GreaterThan},
    {"<", BinaryOp::LessThan},
    {">=", BinaryOp::GreaterThanOrEqual},
    {"<=", BinaryOp::LessThanOrEqual},
    {"contains", BinaryOp::Contains},
    {"startswith", BinaryOp::StartsWith},
    {"endswith", BinaryOp::EndsWith},
    {"matches", BinaryOp::Matches},
    {"before", BinaryOp::Before},
    {"after", BinaryOp::After},
    {"during", BinaryOp::During},
    {"has_role", BinaryOp::HasRole},
}};

// An operator text missing from kComparisonOperators yields an invalid-expression error rather
// than a grammar error. The message shows the text through util::echo.
Built<BinaryOp> comparison_operator(ParseNode op) {
  if (std::optional<BinaryOp> known = find_keyword(kComparisonOperators, op.text())) return *known;
  return invalid_expression(fmt::format("Unknown comparison operator: {}", util::echo(op.text())));
}

// The messages of a missing operand, per level.
struct LevelMessages {
  const char* missing_left;
  const char* missing_right;
};

// `a or b or c`, `a and b`: operands only, one operator for the whole level.
Built<Expression> fold_uniform(ParseNode level, BinaryOp op, const char* missing_left) {
  // The fold runs left to right, so `a or b or c` becomes or(or(a, b), c). Each operand is built
  // by build_expression, so nesting inside an operand recurses, but a long chain only loops here.
  ChildCursor operands(level);
  std::optional<ParseNode> first = operands.take();
  // Only a level with no children fails here. A level holding exactly one operand never arrives,
  // because build_expression passes single-child levels through.
  if (!first) return grammar_error(missing_left);
  KIV_ASSIGN_OR_RETURN(Expression folded, build_expression(*first));
  while (std::optional<ParseNode> next = operands.take()) {
    KIV_ASSIGN_OR_RETURN(Expression right, build_expression(*next));
    // Moving the accumulated tree in as the left child keeps the result left-associative, in
    // source order.
    folded = Expression::binary(op, std::move(folded), std::move(right));
  }
  return folded;
}

// `a + b - c`, `a * b / c`: operands separated by operator nodes.
Built<Expression> fold_with_operators(ParseNode level, std::string_view plus_symbol, BinaryOp plus,
                                      std::string_view minus_symbol, BinaryOp minus,
                                      const LevelMessages& messages, const char* invalid_operator) {
  // Children alternate operand, operator, operand. Each loop turn takes one operator node and the
  // operand after it, so `a - b + c` yields plus(minus(a, b), c).
  ChildCursor children(level);
  std::optional<ParseNode> first = children.take();
  if (!first) return grammar_error(messages.missing_left);
  KIV_ASSIGN_OR_RETURN(Expression folded, build_expression(*first));
  while (std::optional<ParseNode> op_node = children.take()) {
    std::optional<ParseNode> operand = children.take();
    // An operator with nothing after it reports the level's missing-right message.
    if (!operand) return grammar_error(messages.missing_right);
    const std::string_view symbol = op_node->text();
    // Only the two symbols passed in are accepted. Any other operator text is rejected before its
    // right operand is built.
    if (symbol != plus_symbol && symbol != minus_symbol) return grammar_error(invalid_operator);
    // The check above leaves only two possibilities: text equal to plus_symbol selects plus, and
    // anything else is the minus symbol.
    const BinaryOp op = symbol == plus_symbol ? plus : minus;
    KIV_ASSIGN_OR_RETURN(Expression right, build_expression(*operand));
    folded = Expression::binary(op, std::move(folded), std::move(right));
  }
  return folded;
}

Built<Expression> build_comparison(ParseNode comparison) {
  // Reads one left operand, one comparison_op node and one right operand. Unlike the two folds,
  // there is no loop here.
  ChildCursor children(comparison);
  std::optional<ParseNode> left = children.take();
  if (!left) return grammar_error("Expected left expression in comparison");
  std::optional<ParseNode> op_node = children.take(Rule::comparison_op);
  std::optional<ParseNode> right = children.take();
  // A missing operator and a missing right operand report the same message.
  if (!op_node || !right) return grammar_error("Expected right expression in comparison");
  // The operator is resolved before either operand is built, so an unknown operator is reported
  // without building either subtree.
  KIV_ASSIGN_OR_RETURN(BinaryOp op, comparison_operator(*op_node));
  KIV_ASSIGN_OR_RETURN(Expression left_tree, build_expression(*left));
  KIV_ASSIGN_OR_RETURN(Expression right_tree, build_expression(*right));
  return Expression::binary(op, std::move(left_tree), std::move(right_tree));
}

// `not not x` and `- - x`: the chain is counted, its end built once, then wrapped.
Built<Expression> build_prefix_chain(ParseNode node, Rule rule, UnaryOp op, const char* missing_operand) {
  // Counts nodes of `rule` stacked directly on one another by following first children. For a tree
  // not_expr > not_expr > not_expr > comparison, count ends at 2. The comparison is built once and
  // wrapped twice, giving not(not(comparison)).
  size_t count = 0;
  for (;;) {
    std::optional<ParseNode> child = node.first_child();
    // Any node in the chain with no child ends the walk with the missing-operand message.
    if (!child) return grammar_error(missing_operand);
    if (child->rule() != rule) {
      // The walk stops at the first child whose rule differs. That child is the operand built
      // below.
      node = *child;
      break;
    }
    ++count;
    node = *child;
  }
  KIV_ASSIGN_OR_RETURN(Expression tree, build_expression(node));
  // The first unary applied ends up innermost, so the result nests count levels deep with the
  // operand at the bottom.
  for (size_t i = 0; i < count; ++i) tree = Expression::unary(op, std::move(tree));
  return tree;
}

// A cast_expr is an operand, optionally followed by a literal whose decoded text becomes the cast
// unit.
Built<Expression> build_cast(ParseNode cast) {
  ChildCursor children(cast);
  std::optional<ParseNode> operand = children.take();
  if (!operand) return grammar_error("Expected primary expression in cast");
  KIV_ASSIGN_OR_RETURN(Expression tree, build_expression(*operand));
  std::optional<ParseNode> target = children.take();
  // With no second child, the operand is returned as it is and no cast node is made.
  if (!target) return tree;
  KIV_ASSIGN_OR_RETURN(std::string unit, decode_string_literal(target->text()));
  return Expression::cast(std::move(tree), std::move(unit));
}

}  // namespace

// Walks down from any expression-level node in a loop. Wrapper rules and levels holding a single
// operand reassign `node` and continue. A level with real operators hands off to its builder,
// which calls back here for each operand. Cancellation is polled once per call, so each recursive
// operand build checks it.
Built<Expression> build_expression(ParseNode node) {
  util::poll_cancellation();
  for (;;) {
    // The level cases test `single` to choose between passing through and building a node.
    const bool single = node.has_one_child();
    switch (node.rule()) {
      case Rule::expression:
      case Rule::primary_expr: {
        std::optional<ParseNode> inner = node.first_child();
        if (!inner) {
          return grammar_error(node.rule() == Rule::expression ? "Empty expression"
                                                               : "Expected inner expression in primary");
        }
        node = *inner;
        continue;
      }
      case Rule::or_expr:
        // One child means this level applies no operator, so break falls to the pass-through
        // below.
        if (single) break;
        return fold_uniform(node, BinaryOp::Or, "Expected left expression in OR");
      case Rule::and_expr:
        if (single) break;
        return fold_uniform(node, BinaryOp::And, "Expected left expression in AND");
      case Rule::not_expr:
        // A single child passes through only when it is not itself a not_expr. A nested not_expr
        // marks a `not`, so even one-child chains go to build_prefix_chain.
        if (single && node.first_child()->rule() != Rule::not_expr) break;
        return build_prefix_chain(node, Rule::not_expr, UnaryOp::Not, "Expected expression in NOT");
      case Rule::comparison_expr:
        if (single) break;
        return build_comparison(node);
      case Rule::additive_expr:
        if (single) break;
        return fold_with_operators(
            node, "+", BinaryOp::Plus, "-", BinaryOp::Minus,
            {"Expected left expression in additive", "Expected right expression in additive"},
            "Invalid additive operator");
      case Rule::multiplicative_expr:
        if (single) break;
        return fold_with_operators(
            node, "*", BinaryOp::Multiply, "/", BinaryOp::Divide,
            {"Expected left expression in multiplicative", "Expected right expression in multiplicative"},
            "Invalid multiplicative operator");
      case Rule::unary_expr:
        // Same test as not_expr: a nested unary_expr marks a prefix minus.
        if (single && node.first_child()->rule() != Rule::unary_expr) break;
        return build_prefix_chain(node, Rule::unary_expr, UnaryOp::Negate,
                                  "Expected expression after unary minus");
      case Rule::cast_expr:
        if (single) break;
        return build_cast(node);
      case Rule::identifier:
        // An identifier becomes a variable named by its exact source text.
        return Expression::variable(std::string(node.text()));
      case Rule::member_access:
        return build_member_access(node);
      case Rule::aggregation_expr:
        return build_aggregation(node);
      case Rule::quantified_expr:
        return build_quantified(node);
      case Rule::group_by_expr:
        return build_group_by(node);
      case Rule::literal:
        return build_literal(node);
      case Rule::instance_reference:
        // An instance reference is rejected as an expression, even though it is accepted as a
        // primary.
        return invalid_expression("Unexpected primary expression: instance_reference");
      default:
        return invalid_expression(fmt::format("Unexpected expression rule: {}", node.rule_name()));
    }
    // A level with a single operand passes it through.
    std::optional<ParseNode> only = node.first_child();
    if (!only) return grammar_error("Empty expression");
    // Continuing instead of recursing keeps a run of single-operand levels, such as expression >
    // or > and > ... > identifier, within one call.
    node = *only;
  }
}

}  // namespace kiv::parser::builder
