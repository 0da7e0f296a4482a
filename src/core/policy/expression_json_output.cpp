// Writing the tagged JSON form of expression trees: a depth-first tour that opens an
// object per node, writes its fields in declaration order around its children, and
// closes it on the way back up.
#include "policy/expression_json_output.h"

#include <string_view>

#include <fmt/format.h>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

using E = Expression;

// A visitor for walk: enter writes a node's leading members, before_child writes the key for each
// child, after_child writes the members that sit between children, and leave writes the trailing
// members and the closing brace. Together these keep every node's fields in declaration order.
// level_ is the current indent depth.
class TaggedJsonWriter {
 public:
  TaggedJsonWriter(std::string& out, JsonLayout layout, size_t depth)
      : out_(out), pretty_(layout == JsonLayout::Pretty), level_(depth) {}

  void enter(const Expression& node) {
    out_ += '{';
    ++level_;
    start_line();
    // "type" is always the first member, so it is the only key written without a preceding comma.
    write_key("type");
    util::append_json_string(out_, name_of(node.kind()));
    switch (node.kind()) {
      case ExpressionKind::Literal:
        write_key_after_first("value");
        write_generic_json(node.as<E::Literal>().value);
        break;
      case ExpressionKind::QuantityLiteral: {
        const auto& quantity = node.as<E::QuantityLiteral>();
        // Decimal::to_string keeps the scale, so 100.50 is written as "100.50" and not as a
        // number.
        write_string_member("value", quantity.value.to_string());
        write_string_member("unit", quantity.unit);
        break;
      }
      case ExpressionKind::TimeLiteral:
        write_string_member("timestamp", node.as<E::TimeLiteral>().timestamp);
        break;
      case ExpressionKind::IntervalLiteral: {
        const auto& interval = node.as<E::IntervalLiteral>();
        write_string_member("start", interval.start);
        write_string_member("end", interval.end);
        break;
      }
      case ExpressionKind::Variable:
        write_string_member("name", node.as<E::Variable>().name);
        break;
      case ExpressionKind::GroupBy:
        write_string_member("variable", node.as<E::GroupBy>().variable);
        break;
      case ExpressionKind::Binary:
        write_string_member("op", name_of(node.as<E::Binary>().op));
        break;
      case ExpressionKind::Unary:
        write_string_member("op", name_of(node.as<E::Unary>().op));
        break;
      case ExpressionKind::Cast:
        // A cast has no leading scalar member. Its target_type follows the operand and is written
        // in after_child.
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
    }
  }

  void before_child(const Expression&, ChildSlot slot, const Expression&) {
    // The key is the slot's name, such as "left" or "collection", so each child becomes the value
    // of that member.
    write_key_after_first(name_of(slot));
  }

  // These members sit between two children in declaration order: a cast's target_type after its
  // operand, an aggregation's field after its collection and before the filter, and a
  // comprehension's window after its collection and before the predicate.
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
    // target_unit is a comprehension's last field, so it is written only after every child.
    if (node.kind() == ExpressionKind::AggregationComprehension) {
      const auto& target_unit = node.as<E::AggregationComprehension>().target_unit;
      if (target_unit.has_value()) write_string_member("target_unit", *target_unit);
    }
    close_object();
  }

 private:
  void start_line() {
    if (!pretty_) return;
    out_ += '\n';
    // Two spaces per level: at level 2 a line starts with four spaces.
    out_.append(2 * level_, ' ');
  }

  void write_key(std::string_view key) {
    util::append_json_string(out_, key);
    out_ += pretty_ ? ": " : ":";
  }

  // Every member but "type" follows another one.
  void write_key_after_first(std::string_view key) {
    out_ += ',';
    start_line();
    write_key(key);
  }

  void write_string_member(std::string_view key, std::string_view value) {
    write_key_after_first(key);
    util::append_json_string(out_, value);
  }

  void close_object() {
    // The level is lowered before the line break, so the closing brace sits at the indent of the
    // line that opened the object.
    --level_;
    start_line();
    out_ += '}';
  }

  void write_window(const WindowSpec& window) {
    write_key_after_first("window");
    out_ += '{';
    ++level_;
    start_line();
    write_key("duration");
    // The duration is written as a bare JSON number, unlike the decimals, which are written as
    // strings.
    fmt::format_to(std::back_inserter(out_), "{}", window.duration);
    write_string_member("unit", window.unit);
    close_object();
  }

  // A literal's value, indented to stand at the current level. Strings never hold a raw
  // line break in JSON text, so every '\n' of the pretty text starts a new line.
  void write_generic_json(const util::Json& value) {
    if (!pretty_) {
      out_ += util::write_json_compact(value);
      return;
    }
    const std::string text = util::write_json_pretty(value);
    for (const char c : text) {
      out_ += c;
      // Each line after the first gets the current indent added, so a literal at level 2 has its
      // inner lines shifted four further spaces.
      if (c == '\n') out_.append(2 * level_, ' ');
    }
  }

  std::string& out_;
  bool pretty_;
  size_t level_;
};

}  // namespace

void append_expression_tagged_json(std::string& out, const Expression& expression, JsonLayout layout,
                                   size_t depth) {
  // The writer holds only a reference to `out`, so all text is appended to the caller's string.
  walk(expression, TaggedJsonWriter(out, layout, depth));
}

std::string expression_to_tagged_json(const Expression& expression, JsonLayout layout) {
  std::string out;
  append_expression_tagged_json(out, expression, layout);
  return out;
}

}  // namespace kiv::policy
