// Writing the JSON input form of expressions: a depth-first tour that opens the tagging
// object of each node (and the object of its fields), writes the fields in declaration
// order around the children, and closes both on the way back up.
#include "policy/expression_input_json.h"

#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;

// Kinds whose payload is one value rather than an object of fields.
bool has_single_value_payload(ExpressionKind kind) {
  // For these kinds the tag is followed directly by a value, as in {"Variable":"x"}, with no inner
  // object, so leave closes one brace instead of two. QuantityLiteral and IntervalLiteral are
  // leaves too, but they still get an object of fields.
  return kind == ExpressionKind::Literal || kind == ExpressionKind::TimeLiteral ||
         kind == ExpressionKind::Variable;
}

// The writer expects, for each node, enter on arrival, before_child and after_child around each
// child, and leave on the way back up. It appends everything to `out_`.
class InputJsonWriter {
 public:
  explicit InputJsonWriter(std::string& out) : out_(out) {}

  void enter(const Expression& node) {
    out_ += '{';
    util::append_json_string(out_, name_of(node.kind()));
    out_ += ':';
    switch (node.kind()) {
      case ExpressionKind::Literal:
        // The literal's value is written as compact JSON; a literal has no children, so nothing
        // more follows until leave.
        out_ += util::write_json_compact(node.as<E::Literal>().value);
        return;
      case ExpressionKind::TimeLiteral:
        util::append_json_string(out_, node.as<E::TimeLiteral>().timestamp);
        return;
      case ExpressionKind::Variable:
        util::append_json_string(out_, node.as<E::Variable>().name);
        return;
      default:
        break;
    }
    // The second brace opens the payload object. Its flag starts false, so the first member
    // written into it gets no leading comma.
    out_ += '{';
    payload_has_member_.push_back(false);
    switch (node.kind()) {
      case ExpressionKind::QuantityLiteral: {
        const auto& quantity = node.as<E::QuantityLiteral>();
        // The decimal is written as a JSON string, not a JSON number.
        write_string_member("value", quantity.value.to_string());
        write_string_member("unit", quantity.unit);
        break;
      }
      case ExpressionKind::IntervalLiteral: {
        const auto& interval = node.as<E::IntervalLiteral>();
        write_string_member("start", interval.start);
        write_string_member("end", interval.end);
        break;
      }
      case ExpressionKind::GroupBy:
        write_string_member("variable", node.as<E::GroupBy>().variable);
        break;
      case ExpressionKind::Binary:
        write_string_member("op", name_of(node.as<E::Binary>().op));
        break;
      case ExpressionKind::Unary:
        write_string_member("op", name_of(node.as<E::Unary>().op));
        break;
      case ExpressionKind::Quantifier: {
        const auto& quantifier = node.as<E::Quantifier>();
        write_string_member("quantifier", name_of(quantifier.quantifier));
        write_string_member("variable", quantifier.variable);
        break;
      }
      case ExpressionKind::MemberAccess: {
        const auto& access = node.as<E::MemberAccess>();
        write_string_member("object", access.object);
        write_string_member("member", access.member);
        break;
      }
      case ExpressionKind::Aggregation:
        write_string_member("function", name_of(node.as<E::Aggregation>().function));
        break;
      case ExpressionKind::AggregationComprehension: {
        const auto& comprehension = node.as<E::AggregationComprehension>();
        write_string_member("function", name_of(comprehension.function));
        write_string_member("variable", comprehension.variable);
        break;
      }
      // A cast writes nothing here; its target_type is written in after_child, once the operand is
      // done.
      default:  // a cast's first field is its operand
        break;
    }
  }

  // Child keys go through write_key, so they get commas the same way as string members do.
  void before_child(const Expression&, ChildSlot slot, const Expression&) { write_key(name_of(slot)); }

  // Fields that come after a child in declaration order are written once that child is finished.
  // An absent field or window is left out entirely, key included.
  void after_child(const Expression& parent, ChildSlot slot, const Expression&) {
    if (slot == ChildSlot::Operand && parent.kind() == ExpressionKind::Cast) {
      write_string_member("target_type", parent.as<E::Cast>().target_type);
    } else if (slot == ChildSlot::Collection && parent.kind() == ExpressionKind::Aggregation) {
      const auto& field = parent.as<E::Aggregation>().field;
      if (field.has_value()) write_string_member("field", *field);
    } else if (slot == ChildSlot::Collection && parent.kind() == ExpressionKind::AggregationComprehension) {
      const auto& window = parent.as<E::AggregationComprehension>().window;
      if (window.has_value()) write_window(*window);
    }
  }

  void leave(const Expression& node) {
    if (has_single_value_payload(node.kind())) {
      out_ += '}';
      return;
    }
    // target_unit is the last field, after the projection, so it can only be written here.
    if (node.kind() == ExpressionKind::AggregationComprehension) {
      const auto& target_unit = node.as<E::AggregationComprehension>().target_unit;
      if (target_unit.has_value()) write_string_member("target_unit", *target_unit);
    }
    // This closes the payload object and then the tagging object. Popping the flag makes the
    // parent's payload the innermost open object again.
    out_ += "}}";
    payload_has_member_.pop_back();
  }

 private:
  // A key of the innermost open payload, after a comma unless it is the first.
  void write_key(std::string_view key) {
    // A comma goes before every member except the first in the innermost open payload.
    if (payload_has_member_.back()) out_ += ',';
    payload_has_member_.back() = true;
    util::append_json_string(out_, key);
    out_ += ':';
  }

  void write_string_member(std::string_view key, std::string_view value) {
    write_key(key);
    util::append_json_string(out_, value);
  }

  void write_window(const WindowSpec& window) {
    write_key("window");
    // In the fmt format string `{{` escapes a literal brace. The duration is formatted by fmt as a
    // bare number, and the unit is then appended as an escaped string.
    fmt::format_to(std::back_inserter(out_), "{{\"duration\":{},\"unit\":", window.duration);
    util::append_json_string(out_, window.unit);
    out_ += '}';
  }

  // The writer holds a reference to the caller's string, which must outlive it.
  std::string& out_;
  // One entry per open payload object: whether a member has been written into it.
  std::vector<bool> payload_has_member_;
};

}  // namespace

void append_expression_input_json(std::string& out, const Expression& expression) {
  // The output is appended to `out`, which is never cleared, so a caller can build a larger
  // document around the expression.
  walk(expression, InputJsonWriter(out));
}

std::string expression_to_input_json(const Expression& expression) {
  // Builds the input JSON form of one expression in a fresh string.
  std::string out;
  append_expression_input_json(out, expression);
  return out;
}

}  // namespace kiv::policy
