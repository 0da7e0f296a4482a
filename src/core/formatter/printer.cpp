// The canonical layout of each declaration and of the file around them.
#include "formatter/printer.h"

#include <algorithm>
#include <array>
#include <variant>

#include <nlohmann/json.hpp>

#include "formatter/source_text.h"
#include "util/unicode.h"

namespace kiv::formatter {
namespace {

namespace ast = parser::ast;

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
  explicit Printer(const FormatConfig& config) : config_(config) {}

  std::string& out() { return out_; }

  void declaration(const ast::AstNode& node) {
    std::visit([&](const auto& declaration) { print(declaration); }, node);
    out_ += '\n';
  }

 private:
  // A line break and the indentation of the level below the declaration.
  void inner_line() {
    out_ += '\n';
    if (config_.use_tabs) {
      out_ += '\t';
    } else {
      out_.append(config_.indent_width, ' ');
    }
  }

  void quoted(std::string_view text) { append_quoted(out_, text); }

  void print(const ast::Export& exported) {
    out_ += "export ";
    std::visit([&](const auto& declaration) { print(declaration); }, exported.declaration->node);
  }

  // The stored value is the replaced name, followed by " v" and the version when one was
  // given. Splitting at the last " v" that is followed by a version reads back to the same
  // stored value, whatever the name holds.
  void replaces_annotation(const util::Json& value) {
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
    out_ += *domain;
  }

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
    out_ += change.migration_policy;
    inner_line();
    out_ += "@breaking_change ";
    out_ += change.breaking_change ? "true" : "false";
  }

  void seconds_annotation(std::string_view name, const util::Duration& duration) {
    inner_line();
    out_ += name;
    out_ += std::to_string(duration.whole_seconds());
    out_ += " \"seconds\"";
  }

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

  const FormatConfig& config_;
  std::string out_;
};

void print_import(std::string& out, const ast::ImportDecl& import) {
  out += "import ";
  if (const auto* wildcard = std::get_if<ast::WildcardImport>(&import.specifier)) {
    out += "* as ";
    out += wildcard->alias;
  } else {
    out += "{ ";
    const auto& items = std::get<ast::NamedImport>(import.specifier).items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ", ";
      out += items[i].name;
      if (items[i].alias) {
        out += " as ";
        out += *items[i].alias;
      }
    }
    out += " }";
  }
  out += " from ";
  append_quoted(out, import.from_module);
  out += '\n';
}

void print_comment_lines(std::string& out, const std::vector<std::string>& comments) {
  for (const std::string& text : comments) {
    out += "//";
    if (!text.empty()) {
      out += ' ';
      out += text;
    }
    out += '\n';
  }
}

}  // namespace

std::string print_file(const parser::Ast& ast, const FormatConfig& config, const CommentPlan& comments) {
  Printer printer(config);
  std::string& out = printer.out();
  const ast::FileMetadata& metadata = ast.metadata;
  // Comments that would open the output read back as its header block, so they are
  // printed as one: leading comments of a first declaration with nothing printed before it.
  std::vector<std::string_view> header;
  for (const Comment& comment : comments.header) header.push_back(comment.text);
  const bool file_header_printed = metadata.namespace_name || metadata.version || metadata.owner ||
                                   metadata.profile || !metadata.imports.empty();
  const bool first_leads =
      !file_header_printed && !comments.declarations.empty() && !ast.declarations.empty();
  if (first_leads) {
    for (const std::string& text : comments.declarations.front().leading) header.push_back(text);
  }
  if (config.preserve_comments && !header.empty()) {
    for (std::string_view text : header) {
      out += "// ";
      out += text;
      out += '\n';
    }
    out += '\n';
  }

  bool annotation_printed = false;
  auto file_annotation = [&](std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    out += name;
    append_quoted(out, *value);
    out += '\n';
    annotation_printed = true;
  };
  file_annotation("@namespace ", metadata.namespace_name);
  file_annotation("@version ", metadata.version);
  file_annotation("@owner ", metadata.owner);
  file_annotation("@profile ", metadata.profile);
  if (annotation_printed && !metadata.imports.empty()) out += '\n';

  std::vector<const ast::ImportDecl*> imports;
  for (const ast::ImportDecl& import : metadata.imports) imports.push_back(&import);
  if (config.sort_imports && imports.size() >= 2) {
    std::stable_sort(imports.begin(), imports.end(), [](const ast::ImportDecl* a, const ast::ImportDecl* b) {
      return a->from_module < b->from_module;
    });
  }
  for (const ast::ImportDecl* import : imports) print_import(out, *import);

  const bool separate_first = metadata.namespace_name.has_value() || !metadata.imports.empty();
  for (size_t index = 0; index < ast.declarations.size(); ++index) {
    if (index > 0 || separate_first) out += '\n';
    const DeclarationComments* attached = config.preserve_comments && index < comments.declarations.size()
                                              ? &comments.declarations[index]
                                              : nullptr;
    if (attached && !(index == 0 && first_leads)) print_comment_lines(out, attached->leading);
    printer.declaration(ast.declarations[index].node);
    if (attached && !attached->trailing.empty()) {
      out.pop_back();  // the declaration's line break, restored after its trailing comment
      for (const std::string& text : attached->trailing) {
        out += " //";
        if (!text.empty()) {
          out += ' ';
          out += text;
        }
      }
      out += '\n';
    }
  }
  if (config.preserve_comments && !comments.closing.empty()) {
    if (!out.empty()) out += '\n';
    print_comment_lines(out, comments.closing);
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace kiv::formatter
