// The source form as a depth-first tour (policy/expression_walk.h) that writes each
// node's pieces around its children.
#include "interchange/expression_source.h"

#include <array>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::interchange {
namespace {

using policy::ChildSlot;
using policy::Expression;
using policy::ExpressionKind;
using E = policy::Expression;

// By BinaryOp ordinal.
constexpr std::array<std::string_view, 20> kBinaryWords = {
    "and", "or", "=",        "!=",         ">",        "<",       ">=",       "<=",     "+",     "-",
    "*",   "/",  "contains", "startswith", "endswith", "matches", "has_role", "before", "after", "during"};
static_assert(kBinaryWords.size() == static_cast<size_t>(policy::BinaryOp::During) + 1);

class SourceWriter {
 public:
  SourceWriter(std::string& out, SourceFormOptions options) : out_(out), options_(options) {}

  void enter(const Expression& node) {
    switch (node.kind()) {
      case ExpressionKind::Literal:
        append_literal(node.as<E::Literal>().value);
        break;
      case ExpressionKind::QuantityLiteral: {
        const auto& quantity = node.as<E::QuantityLiteral>();
        out_ += quantity.value.to_string();
        out_ += ' ';
        append_quoted(quantity.unit);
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
      case ExpressionKind::Binary:
        out_ += '(';
        break;
      case ExpressionKind::Unary:
        out_ += node.as<E::Unary>().op == policy::UnaryOp::Not ? "not " : "- ";
        break;
      case ExpressionKind::Cast:
        break;
      case ExpressionKind::Quantifier: {
        const auto& quantifier = node.as<E::Quantifier>();
        out_ += source_word(quantifier.quantifier);
        out_ += ' ';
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
        out_ += source_word(node.as<E::Aggregation>().function);
        out_ += '(';
        break;
      case ExpressionKind::AggregationComprehension: {
        const auto& comprehension = node.as<E::AggregationComprehension>();
        out_ += source_word(comprehension.function);
        out_ += '(';
        out_ += comprehension.variable;
        out_ += " in ";
        break;
      }
    }
  }

  bool before_child(const Expression& parent, ChildSlot slot, const Expression& child) {
    if (!write_separator(parent, slot, child)) return false;
    if (needs_parentheses(parent, child)) out_ += '(';
    return true;
  }

  bool write_separator(const Expression& parent, ChildSlot slot, const Expression& child) {
    switch (slot) {
      case ChildSlot::Filter:
        out_ += " where ";
        break;
      case ChildSlot::Key:
        out_ += ": ";
        break;
      case ChildSlot::Condition:
        out_ += parent.kind() == ExpressionKind::GroupBy ? ") { " : ": (";
        break;
      case ChildSlot::Right:
        out_ += ' ';
        out_ += source_word(parent.as<E::Binary>().op);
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
      case ChildSlot::Collection:
      case ChildSlot::Left:
      case ChildSlot::Operand:
        break;
    }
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
        fmt::format_to(std::back_inserter(out_), " over last {} ", window->duration);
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
      case ExpressionKind::Quantifier:
        out_ += ')';
        break;
      case ExpressionKind::Aggregation: {
        const auto& aggregation = node.as<E::Aggregation>();
        // A field without a filter closes with " )", as the export has always written it.
        out_ += aggregation.field.has_value() && !aggregation.filter.has_value() ? " )" : ")";
        break;
      }
      case ExpressionKind::AggregationComprehension: {
        const auto& target_unit = node.as<E::AggregationComprehension>().target_unit;
        if (target_unit.has_value()) {
          out_ += " as ";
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
  bool needs_parentheses(const Expression& parent, const Expression& child) const {
    if (!options_.parenthesize_ambiguous_operands) return false;
    const auto* unary = child.get_if<E::Unary>();
    const bool is_not = unary != nullptr && unary->op == policy::UnaryOp::Not;
    switch (parent.kind()) {
      case ExpressionKind::Binary: {
        const policy::BinaryOp op = parent.as<E::Binary>().op;
        return is_not && op != policy::BinaryOp::And && op != policy::BinaryOp::Or;
      }
      case ExpressionKind::Unary:
        return is_not && parent.as<E::Unary>().op == policy::UnaryOp::Negate;
      case ExpressionKind::Cast:
        return unary != nullptr || child.kind() == ExpressionKind::Cast;
      default:
        return false;
    }
  }

  void append_literal(const util::Json& value) {
    if (options_.numbers_without_exponent && value.is_number_float()) {
      const double number = value.get<double>();
      std::string text = util::format_json_double(number);
      out_ += text.find_first_of("eE") == std::string::npos ? text : util::format_plain_double(number);
      return;
    }
    out_ += util::write_json_compact(value);
  }

  void append_quoted(const std::string& text) {
    out_ += '"';
    out_ += text;
    out_ += '"';
  }

  std::string& out_;
  SourceFormOptions options_;
};

}  // namespace

std::string_view source_word(policy::BinaryOp op) {
  return kBinaryWords[static_cast<size_t>(op)];
}

std::string_view source_word(policy::AggregateFunction function) {
  constexpr std::array<std::string_view, 5> kWords = {"count", "sum", "min", "max", "avg"};
  return kWords[static_cast<size_t>(function)];
}

std::string_view source_word(policy::Quantifier quantifier) {
  constexpr std::array<std::string_view, 3> kWords = {"forall", "exists", "exists_unique"};
  return kWords[static_cast<size_t>(quantifier)];
}

void append_source_form(std::string& out, const Expression& expression, SourceFormOptions options) {
  policy::walk(expression, SourceWriter(out, options));
}

std::string source_form(const Expression& expression, SourceFormOptions options) {
  std::string out;
  append_source_form(out, expression, options);
  return out;
}

}  // namespace kiv::interchange
