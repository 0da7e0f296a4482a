// Writing canonical keys with one iterative walk.
#include "policy/normalization/canonical_key.h"

#include <fmt/format.h>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

// The window as its debug form: WindowSpec { duration: D, unit: "U" }, the unit with
// backslash escapes.
void append_window(std::string& out, const WindowSpec& window) {
  // The doubled braces are fmt's escape for literal braces, so this writes "WindowSpec { duration:
  // " followed by the duration in fmt's default form.
  out += fmt::format("WindowSpec {{ duration: {}, unit: \"", window.duration);
  // Reading each byte as unsigned char keeps bytes from 0x80 up as positive values, so the
  // control-character test below skips them and they are copied through unchanged.
  for (const unsigned char c : window.unit) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\" }";
}

// An absent text is written as the bare word None. A present text is inserted as it is, with no
// quotes or escaping.
void append_optional(std::string& out, const std::optional<std::string>& text) {
  out += text ? *text : std::string("None");
}

// KeyWriter supplies the callbacks that walk drives. enter writes "Tag(" and the node's own
// fields, before_child writes separators, after_child writes fields that sit after the Collection
// child, and leave writes trailing fields and the closing parenthesis.
struct KeyWriter {
  std::string& out;

  void enter(const Expression& node) {
    node.visit([&](const auto& payload) {
      using Payload = std::remove_cvref_t<decltype(payload)>;
      if constexpr (std::is_same_v<Payload, Expression::Literal>) {
        // The literal's value is written as compact JSON, so the key depends on that writer's
        // output.
        out += "Lit(" + util::write_json_compact(payload.value);
      } else if constexpr (std::is_same_v<Payload, Expression::QuantityLiteral>) {
        out += "Quant(" + payload.value.to_string() + ", " + payload.unit;
      } else if constexpr (std::is_same_v<Payload, Expression::TimeLiteral>) {
        out += "Time(" + payload.timestamp;
      } else if constexpr (std::is_same_v<Payload, Expression::IntervalLiteral>) {
        out += "Int(" + payload.start + ", " + payload.end;
      } else if constexpr (std::is_same_v<Payload, Expression::Variable>) {
        out += "Var(" + payload.name;
      } else if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
        out += "Group(" + payload.variable + ", ";
      } else if constexpr (std::is_same_v<Payload, Expression::Binary>) {
        out += "Bin(" + std::string(name_of(payload.op)) + ", ";
      } else if constexpr (std::is_same_v<Payload, Expression::Unary>) {
        out += "Un(" + std::string(name_of(payload.op)) + ", ";
      } else if constexpr (std::is_same_v<Payload, Expression::Cast>) {
        out += "Cast(";
      } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
        out += "Quant(" + std::string(name_of(payload.quantifier)) + ", " + payload.variable + ", ";
      } else if constexpr (std::is_same_v<Payload, Expression::MemberAccess>) {
        out += "Mem(" + payload.object + ", " + payload.member;
      } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
        out += "Agg(" + std::string(name_of(payload.function)) + ", ";
      } else {
        out += "AggComp(" + std::string(name_of(payload.function)) + ", " + payload.variable + ", ";
      }
    });
  }

  void before_child(const Expression& parent, ChildSlot slot, const Expression&) {
    // The first slot of the parent's kind gets no separator. For Bin(GreaterThan, l, r), enter
    // writes "Bin(GreaterThan, ", the left child follows directly, and ", " comes before the right
    // child.
    if (slot == child_slots(parent.kind()).front()) return;
    out += ", ";
  }

  void after_child(const Expression& parent, ChildSlot slot, const Expression&) {
    // Only the Collection child triggers extra fields. Each optional part that is absent is
    // written as None, which keeps the field positions fixed.
    if (slot != ChildSlot::Collection) return;
    if (const auto* group = parent.get_if<Expression::GroupBy>()) {
      if (!group->filter) out += ", None";
    } else if (const auto* aggregation = parent.get_if<Expression::Aggregation>()) {
      out += ", ";
      append_optional(out, aggregation->field);
      if (!aggregation->filter) out += ", None";
    } else if (const auto* comprehension = parent.get_if<Expression::AggregationComprehension>()) {
      out += ", ";
      if (comprehension->window) {
        append_window(out, *comprehension->window);
      } else {
        out += "None";
      }
    }
  }

  // Cast and comprehension nodes add their trailing field here. Every node then gets the ")" that
  // closes the "(" written in enter.
  void leave(const Expression& node) {
    if (const auto* cast = node.get_if<Expression::Cast>()) {
      out += ", " + cast->target_type;
    } else if (const auto* comprehension = node.get_if<Expression::AggregationComprehension>()) {
      out += ", ";
      append_optional(out, comprehension->target_unit);
    }
    out += ")";
  }
};

}  // namespace

std::string canonical_key(const Expression& expression) {
  std::string key;
  // The whole key is appended into one string by a single walk over the tree.
  walk(expression, KeyWriter{key});
  return key;
}

}  // namespace kiv::policy
