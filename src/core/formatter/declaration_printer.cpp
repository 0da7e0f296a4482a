// The canonical layout of each declaration kind.
#include "formatter/declaration_printer.h"

#include <array>
#include <variant>

#include <nlohmann/json.hpp>

#include "formatter/source_text.h"

namespace kiv::formatter {
namespace {

namespace ast = parser::ast;

// Each table is read at the position of an enum value cast to size_t, so the order of its entries
// decides the spelling printed for each value.
constexpr std::array<std::string_view, 4> kTargetFormats = {"calm", "kg", "sbvr", "protobuf"};
constexpr std::array<std::string_view, 3> kPolicyKinds = {"Constraint", "Derivation", "Obligation"};
constexpr std::array<std::string_view, 3> kModalities = {"Obligation", "Prohibition", "Permission"};
constexpr std::array<std::string_view, 4> kSeverities = {"info", "warning", "error", "critical"};

bool is_version(std::string_view text) {
  int runs = 0;
  size_t pos = 0;
  while (true) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return false;
    ++runs;
    if (pos == text.size()) return runs == 3;
    if (text[pos] != '.' || runs == 3) return false;
    ++pos;
  }
}

class Printer {
 public:
  // The printer holds references to the output and the configuration, so it must not outlive
  // either of them.
  Printer(std::string& out, const FormatConfig& config) : out_(out), config_(config) {}

  void declaration(const ast::AstNode& node) {
    std::visit([&](const auto& declaration) { print(declaration); }, node);
    // Every declaration, exported or not, ends with exactly one newline.
    out_ += '\n';
  }

 private:
  // A line break and the indentation of the level below the declaration.
  void inner_line() {
    out_ += '\n';
    if (config_.use_tabs) {
      // With tabs enabled, one tab is written and indent_width is ignored.
      out_ += '\t';
    } else {
      out_.append(config_.indent_width, ' ');
    }
  }

  void quoted(std::string_view text) { append_quoted(out_, text); }

  void print(const ast::Export& exported) {
    out_ += "export ";
    // The wrapped declaration is printed exactly as it would be without export, after the prefix.
    std::visit([&](const auto& declaration) { print(declaration); }, exported.declaration->node);
  }

  // The stored value is the replaced name, followed by " v" and the version when one was
  // given. Splitting at the last " v" that is followed by a version reads back to the same
  // stored value, whatever the name holds.
  void replaces_annotation(const util::Json& value) {
    // The caller has already checked that the value is a string. For example, "Old Name v1.2.3"
    // prints as "Old Name" v1.2.3. "Name v2" is quoted whole, because "2" is not a version.
    const std::string& text = value.get_ref<const std::string&>();
    inner_line();
    out_ += "@replaces ";
    const size_t split = text.rfind(" v");
    if (split != std::string::npos && is_version(std::string_view(text).substr(split + 2))) {
      quoted(std::string_view(text).substr(0, split));
      out_ += " v";
      out_ += std::string_view(text).substr(split + 2);
    } else {
      quoted(text);
    }
  }

  void changes_annotation(const util::Json& value) {
    // Non-string elements are dropped. If none remain, nothing is printed, so an array holding
    // only numbers disappears from the output.
    std::vector<std::string_view> changes;
    for (const util::Json& element : value) {
      if (element.is_string()) changes.push_back(element.get_ref<const std::string&>());
    }
    if (changes.empty()) return;
    inner_line();
    out_ += "@changes [";
    for (size_t i = 0; i < changes.size(); ++i) {
      if (i > 0) out_ += ", ";
      quoted(changes[i]);
    }
    out_ += ']';
  }

  // replaces and changes always come first in that order, and only when they have the expected
  // JSON type. Other keys are printed only when `custom` is set, in map order. A replaces or
  // changes value of the wrong type is skipped either way.
  void annotations(const ast::AnnotationMap& map, bool custom) {
    if (const util::Json* replaces = graph::find_attribute(map, "replaces");
        replaces && replaces->is_string()) {
      replaces_annotation(*replaces);
    }
    if (const util::Json* changes = graph::find_attribute(map, "changes"); changes && changes->is_array()) {
      changes_annotation(*changes);
    }
    if (!custom) return;
    for (const auto& [key, value] : map) {
      if (key == "replaces" || key == "changes") continue;
      inner_line();
      out_ += '@';
      out_ += key;
      out_ += ' ';
      append_annotation_value(out_, value);
    }
  }

  void domain(const std::optional<std::string>& domain) {
    if (!domain) return;
    out_ += " in ";
    // The domain is written bare, without quotes.
    out_ += *domain;
  }

  // The version follows the name, then the annotations on inner lines. The domain is appended
  // last, so it lands on the final annotation line when there are annotations.
  void print(const ast::Entity& entity) {
    out_ += "Entity ";
    quoted(entity.name);
    if (entity.version) {
      out_ += " v";
      out_ += *entity.version;
    }
    annotations(entity.annotations, false);
    domain(entity.domain);
  }

  void print(const ast::Resource& resource) {
    out_ += "Resource ";
    quoted(resource.name);
    // Annotations come before the unit name here, so a unit or domain follows the last annotation
    // line.
    annotations(resource.annotations, false);
    if (resource.unit_name) {
      out_ += ' ';
      out_ += *resource.unit_name;
    }
    domain(resource.domain);
  }

  void print(const ast::Flow& flow) {
    out_ += "Flow ";
    quoted(flow.resource_name);
    // Flow is one of the declarations whose custom annotations are printed, and they come before
    // the from and to clauses.
    annotations(flow.annotations, true);
    out_ += " from ";
    quoted(flow.from_entity);
    out_ += " to ";
    quoted(flow.to_entity);
    if (flow.quantity) {
      out_ += " quantity ";
      out_ += flow.quantity->to_string();
    }
  }

  void print(const ast::Pattern& pattern) {
    out_ += "Pattern ";
    quoted(pattern.name);
    out_ += " matches ";
    quoted(pattern.regex);
  }

  void print(const ast::Role& role) {
    out_ += "Role ";
    quoted(role.name);
    domain(role.domain);
  }

  // Subject, predicate, object and the optional via flow each take their own inner line, in that
  // fixed order.
  void print(const ast::Relation& relation) {
    out_ += "Relation ";
    quoted(relation.name);
    inner_line();
    out_ += "subject: ";
    quoted(relation.subject_role);
    inner_line();
    out_ += "predicate: ";
    quoted(relation.predicate);
    inner_line();
    out_ += "object: ";
    quoted(relation.object_role);
    if (relation.via_flow) {
      inner_line();
      out_ += "via: flow ";
      quoted(*relation.via_flow);
    }
  }

  void print(const ast::Dimension& dimension) {
    out_ += "Dimension ";
    quoted(dimension.name);
  }

  void print(const ast::UnitDeclaration& unit) {
    out_ += "Unit ";
    quoted(unit.symbol);
    out_ += " of ";
    quoted(unit.dimension);
    out_ += " factor ";
    out_ += unit.factor.to_string();
    out_ += " base ";
    quoted(unit.base_unit);
  }

  void print(const ast::Policy& policy) {
    const ast::PolicyMetadata& metadata = policy.metadata;
    out_ += "Policy ";
    // The policy name is written unquoted. The " per" clause appears only when kind, modality and
    // priority are all present; partial metadata is left out.
    out_ += policy.name;
    if (metadata.kind && metadata.modality && metadata.priority) {
      out_ += " per ";
      out_ += kPolicyKinds[static_cast<size_t>(*metadata.kind)];
      out_ += ' ';
      out_ += kModalities[static_cast<size_t>(*metadata.modality)];
      out_ += " priority ";
      out_ += std::to_string(*metadata.priority);
    }
    if (metadata.rationale) {
      inner_line();
      out_ += "@rationale ";
      quoted(*metadata.rationale);
    }
    if (!metadata.tags.empty()) {
      inner_line();
      out_ += "@tags [";
      for (size_t i = 0; i < metadata.tags.size(); ++i) {
        if (i > 0) out_ += ", ";
        quoted(metadata.tags[i]);
      }
      out_ += ']';
    }
    if (policy.version) {
      inner_line();
      out_ += 'v';
      out_ += *policy.version;
    }
    inner_line();
    out_ += "as: ";
    append_expression(out_, policy.expression);
  }

  // With no fields, the instance is printed without braces. Otherwise `remaining` puts a comma
  // after every field except the last, and the closing brace sits at column zero.
  void print(const ast::Instance& instance) {
    out_ += "Instance ";
    out_ += instance.name;
    out_ += " of ";
    quoted(instance.entity_type);
    if (instance.fields.empty()) return;
    out_ += " {";
    size_t remaining = instance.fields.size();
    for (const auto& [name, expression] : instance.fields) {
      inner_line();
      out_ += name;
      out_ += ": ";
      append_expression(out_, expression);
      if (--remaining > 0) out_ += ',';
    }
    out_ += "\n}";
  }

  void print(const ast::ConceptChange& change) {
    out_ += "ConceptChange ";
    quoted(change.name);
    inner_line();
    out_ += "@from_version v";
    out_ += change.from_version;
    inner_line();
    out_ += "@to_version v";
    out_ += change.to_version;
    inner_line();
    out_ += "@migration_policy ";
    // The migration policy is written raw, without quotes.
    out_ += change.migration_policy;
    inner_line();
    out_ += "@breaking_change ";
    out_ += change.breaking_change ? "true" : "false";
  }

  // The name carries its trailing space. Only whole seconds are printed, so a window of sixty
  // seconds prints as @window 60 "seconds".
  void seconds_annotation(std::string_view name, const util::Duration& duration) {
    inner_line();
    out_ += name;
    out_ += std::to_string(duration.whole_seconds());
    out_ += " \"seconds\"";
  }

  // The expression sits on its own inner line after "as:". The annotations follow in a fixed
  // order: refresh interval, unit, threshold, severity, target, window.
  void print(const ast::Metric& metric) {
    const ast::MetricMetadata& metadata = metric.metadata;
    out_ += "Metric ";
    quoted(metric.name);
    out_ += " as:";
    inner_line();
    append_expression(out_, metric.expression);
    if (metadata.refresh_interval) seconds_annotation("@refresh_interval ", *metadata.refresh_interval);
    if (metadata.unit) {
      inner_line();
      out_ += "@unit ";
      quoted(*metadata.unit);
    }
    if (metadata.threshold) {
      inner_line();
      out_ += "@threshold ";
      out_ += metadata.threshold->to_string();
    }
    if (metadata.severity) {
      inner_line();
      out_ += "@severity ";
      quoted(kSeverities[static_cast<size_t>(*metadata.severity)]);
    }
    if (metadata.target) {
      inner_line();
      out_ += "@target ";
      out_ += metadata.target->to_string();
    }
    if (metadata.window) seconds_annotation("@window ", *metadata.window);
  }

  // The keyword carries its trailing space. The target spelling comes from kTargetFormats by enum
  // value.
  void interchange_header(std::string_view keyword, const std::string& name, graph::TargetFormat target) {
    out_ += keyword;
    quoted(name);
    out_ += " for ";
    out_ += kTargetFormats[static_cast<size_t>(target)];
    out_ += " {";
  }

  template <class FieldWriter>
  void fields(const graph::AttributeMap& map, FieldWriter&& write_value) {
    out_ += " {";
    bool first = true;
    for (const auto& [key, value] : map) {
      out_ += first ? " " : ", ";
      first = false;
      out_ += key;
      out_ += ": ";
      write_value(value);
    }
    out_ += " }";
  }

  // Each rule takes its own inner line, values are written compactly, and the closing brace ends
  // the block at column zero.
  void print(const ast::MappingDecl& mapping) {
    interchange_header("Mapping ", mapping.name, mapping.target);
    for (const graph::MappingRule& rule : mapping.rules) {
      inner_line();
      out_ += rule.primitive_type;
      out_ += ' ';
      quoted(rule.primitive_name);
      out_ += " -> ";
      out_ += rule.target_type;
      fields(rule.fields, [&](const util::Json& value) { append_compact_value(out_, value); });
    }
    out_ += "\n}";
  }

  // Object values are property mappings, written in the grammar's "a" -> "b" form.
  void projection_value(const util::Json& value) {
    // Values other than objects use the annotation spelling. An object prints its pairs as "a" ->
    // "b", and an empty object prints "{}".
    if (!value.is_object()) {
      append_annotation_value(out_, value);
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [from, to] : value.items()) {
      out_ += first ? " " : ", ";
      first = false;
      quoted(from);
      out_ += " -> ";
      if (to.is_string()) {
        quoted(to.get_ref<const std::string&>());
      } else {
        append_annotation_value(out_, to);
      }
    }
    out_ += first ? "}" : " }";
  }

  void print(const ast::ProjectionDecl& projection) {
    interchange_header("Projection ", projection.name, projection.target);
    for (const graph::ProjectionOverride& override_rule : projection.overrides) {
      inner_line();
      out_ += override_rule.primitive_type;
      out_ += ' ';
      quoted(override_rule.primitive_name);
      fields(override_rule.fields, [&](const util::Json& value) { projection_value(value); });
    }
    out_ += "\n}";
  }

  std::string& out_;
  const FormatConfig& config_;
};

}  // namespace

// A new printer is built for each declaration, so nothing carries over between calls except the
// text already in `out`.
void append_declaration(std::string& out, const parser::ast::AstNode& node, const FormatConfig& config) {
  Printer(out, config).declaration(node);
}

}  // namespace kiv::formatter
