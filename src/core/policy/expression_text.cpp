// The expression text writer: a depth-first tour (policy/expression_walk.h) that writes
// each node's pieces around its children, spelled as the caller asks.
#include "policy/expression_text.h"

#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;

// A visitor for walk that writes the text form of an expression. The ExpressionSpelling chooses
// the keywords, the quoting, the parenthesizing and the flattening of chains, and two members
// carry state from a node to its children.
class TextWriter {
 public:
  TextWriter(std::string& out, const ExpressionSpelling& spelling) : out_(out), spelling_(spelling) {}

  void enter(const Expression& node) {
    switch (node.kind()) {
      case ExpressionKind::Literal:
        append_literal(node.as<E::Literal>().value);
        break;
      case ExpressionKind::QuantityLiteral: {
        const auto& quantity = node.as<E::QuantityLiteral>();
        out_ += quantity.value.to_string();
        out_ += ' ';
        if (spelling_.quote_units) {
          append_quoted(quantity.unit);
        } else {
          out_ += quantity.unit;
        }
        break;
      }
      case ExpressionKind::TimeLiteral:
        append_quoted(node.as<E::TimeLiteral>().timestamp);
        break;
      case ExpressionKind::IntervalLiteral: {
        const auto& interval = node.as<E::IntervalLiteral>();
        out_ += "interval(";
        append_quoted(interval.start);
        out_ += ", ";
        append_quoted(interval.end);
        out_ += ')';
        break;
      }
      case ExpressionKind::Variable:
        out_ += node.as<E::Variable>().name;
        break;
      case ExpressionKind::GroupBy:
        out_ += "group_by(";
        out_ += node.as<E::GroupBy>().variable;
        out_ += " in ";
        break;
      case ExpressionKind::Binary: {
        // A binary node writes "(" unless its parent marked it as a same-level left operand. The
        // flag is cleared at once so that only this node uses it.
        const bool parenthesized = !flatten_next_;
        flatten_next_ = false;
        // This is kept per node because leave must know whether this node wrote "(". With
        // flattening, (a + b) + c is written as "(a + b + c)": the inner node pushes false and so
        // writes no parentheses.
        binary_parentheses_.push_back(parenthesized);
        if (parenthesized) out_ += '(';
        break;
      }
      case ExpressionKind::Unary:
        out_ += spelling_.unary(node.as<E::Unary>().op);
        out_ += ' ';
        break;
      case ExpressionKind::Cast:
        break;
      case ExpressionKind::Quantifier: {
        const auto& quantifier = node.as<E::Quantifier>();
        out_ += spelling_.quantifier(quantifier.quantifier);
        out_ += spelling_.quantifier_open;
        out_ += quantifier.variable;
        out_ += " in ";
        break;
      }
      case ExpressionKind::MemberAccess: {
        const auto& access = node.as<E::MemberAccess>();
        out_ += access.object;
        out_ += '.';
        out_ += access.member;
        break;
      }
      case ExpressionKind::Aggregation:
        out_ += spelling_.aggregate(node.as<E::Aggregation>().function);
        out_ += '(';
        break;
      case ExpressionKind::AggregationComprehension: {
        const auto& comprehension = node.as<E::AggregationComprehension>();
        out_ += spelling_.aggregate(comprehension.function);
        out_ += '(';
        out_ += comprehension.variable;
        out_ += " in ";
        break;
      }
    }
  }

  bool before_child(const Expression& parent, ChildSlot slot, const Expression& child) {
    switch (slot) {
      case ChildSlot::Filter:
        out_ += spelling_.filter_keyword;
        break;
      case ChildSlot::Key:
        out_ += ": ";
        break;
      case ChildSlot::Condition:
        // For a group_by, the condition's ") { " closes the "group_by(" opened in enter, and leave
        // adds the closing " }".
        out_ += parent.kind() == ExpressionKind::GroupBy ? std::string_view(") { ")
                                                         : spelling_.quantifier_condition;
        break;
      case ChildSlot::Right:
        out_ += ' ';
        out_ += spelling_.binary(parent.as<E::Binary>().op);
        out_ += ' ';
        break;
      case ChildSlot::Predicate:
        // A comprehension without a where clause holds the literal true as predicate.
        if (is_literal_bool(child, true)) return false;
        out_ += " WHERE ";
        break;
      case ChildSlot::Projection:
        out_ += ": ";
        break;
      case ChildSlot::Left:
        // Only a left operand is flattened, so a + (b + c) keeps its inner parentheses. The flag
        // is set only when both operators share a nonzero chain level.
        flatten_next_ = spelling_.flatten_left_chains && same_level(parent, child);
        break;
      case ChildSlot::Collection:
      case ChildSlot::Operand:
        break;
    }
    // The parenthesis is written after the slot's separator and closed in after_child by the same
    // test, so the two always pair.
    if (needs_parentheses(parent, child)) out_ += '(';
    return true;
  }

  void after_child(const Expression& parent, ChildSlot slot, const Expression& child) {
    if (needs_parentheses(parent, child)) out_ += ')';
    if (slot == ChildSlot::Operand && parent.kind() == ExpressionKind::Cast) {
      out_ += " as ";
      append_quoted(parent.as<E::Cast>().target_type);
    } else if (slot == ChildSlot::Collection && parent.kind() == ExpressionKind::Aggregation) {
      const auto& field = parent.as<E::Aggregation>().field;
      if (field.has_value()) {
        out_ += '.';
        out_ += *field;
      }
    } else if (slot == ChildSlot::Collection && parent.kind() == ExpressionKind::AggregationComprehension) {
      const auto& window = parent.as<E::AggregationComprehension>().window;
      if (window.has_value()) {
        out_ += spelling_.window_keyword;
        // The duration is followed by a space, then its unit in quotes.
        fmt::format_to(std::back_inserter(out_), "{} ", window->duration);
        append_quoted(window->unit);
      }
    }
  }

  void leave(const Expression& node) {
    switch (node.kind()) {
      case ExpressionKind::GroupBy:
        out_ += " }";
        break;
      case ExpressionKind::Binary:
        if (binary_parentheses_.back()) out_ += ')';
        binary_parentheses_.pop_back();
        break;
      case ExpressionKind::Quantifier:
        out_ += ')';
        break;
      case ExpressionKind::Aggregation: {
        const auto& aggregation = node.as<E::Aggregation>();
        const bool spaced =
            spelling_.spaced_field_close && aggregation.field.has_value() && !aggregation.filter.has_value();
        out_ += spaced ? " )" : ")";
        break;
      }
      case ExpressionKind::AggregationComprehension: {
        const auto& target_unit = node.as<E::AggregationComprehension>().target_unit;
        if (target_unit.has_value()) {
          out_ += spelling_.target_unit_keyword;
          append_quoted(*target_unit);
        }
        out_ += ')';
        break;
      }
      default:
        break;
    }
  }

 private:
  // The grammar level of a binary operator that chains to the left, or 0.
  static int chain_level(BinaryOp op) {
    // Comparison and other operators fall to 0 and so never flatten. The numbers order the chains
    // from Or (loosest) to Multiply and Divide (tightest).
    switch (op) {
      case BinaryOp::Or:
        return 1;
      case BinaryOp::And:
        return 2;
      case BinaryOp::Plus:
      case BinaryOp::Minus:
        return 3;
      case BinaryOp::Multiply:
      case BinaryOp::Divide:
        return 4;
      default:
        return 0;
    }
  }

  static bool same_level(const Expression& parent, const Expression& child) {
    const auto* inner = child.get_if<E::Binary>();
    if (inner == nullptr) return false;
    // This is called only for a Left slot, whose parent is always a Binary node.
    const int level = chain_level(parent.as<E::Binary>().op);
    return level != 0 && level == chain_level(inner->op);
  }

  bool needs_parentheses(const Expression& parent, const Expression& child) const {
    if (!spelling_.parenthesize_ambiguous_operands) return false;
    const auto* unary = child.get_if<E::Unary>();
    const bool is_not = unary != nullptr && unary->op == UnaryOp::Not;
    switch (parent.kind()) {
      case ExpressionKind::Binary: {
        const BinaryOp op = parent.as<E::Binary>().op;
        // A not operand is wrapped under every binary operator except And and Or. Under Negate, a
        // not operand is wrapped. Under a cast, every unary operand and every cast operand is
        // wrapped.
        return is_not && op != BinaryOp::And && op != BinaryOp::Or;
      }
      case ExpressionKind::Unary:
        return is_not && parent.as<E::Unary>().op == UnaryOp::Negate;
      case ExpressionKind::Cast:
        return unary != nullptr || child.kind() == ExpressionKind::Cast;
      default:
        return false;
    }
  }

  void append_literal(const util::Json& value) {
    if (spelling_.numbers_without_exponent && value.is_number_float()) {
      const double number = value.get<double>();
      std::string text = util::format_json_double(number);
      // The shortest JSON form is kept unless it contains an exponent, in which case the number is
      // written in plain decimal form.
      out_ += text.find_first_of("eE") == std::string::npos ? text : util::format_plain_double(number);
      return;
    }
    // Every non-float value, and every float when the spelling allows exponents, is written as
    // compact JSON.
    out_ += util::write_json_compact(value);
  }

  // Between double quotes; escaped when the spelling asks for it.
  void append_quoted(const std::string& text) {
    if (spelling_.escape_quoted_texts) {
      append_escaped_quoted(out_, text);
      return;
    }
    out_ += '"';
    out_ += text;
    out_ += '"';
  }

  std::string& out_;
  const ExpressionSpelling& spelling_;
  bool flatten_next_ = false;              // the next binary node is a left operand of its level
  std::vector<bool> binary_parentheses_;   // per open binary node: whether it wrote "("
};

}  // namespace

// Only tab, newline, carriage return, double quote and backslash are escaped; every other byte,
// including other control characters, is copied as it is.
void append_escaped_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

void append_expression_text(std::string& out, const Expression& expression,
                            const ExpressionSpelling& spelling) {
  // The text is appended to `out`, which is never cleared, so a caller can write several
  // expressions into one string.
  walk(expression, TextWriter(out, spelling));
}

}  // namespace kiv::policy
