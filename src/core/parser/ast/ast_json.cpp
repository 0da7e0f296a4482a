// Writing the syntax tree as JSON: the file metadata, then one record per declaration.
#include "parser/ast/ast_json.h"

#include <fmt/format.h>

#include "parser/ast/pretty_record_writer.h"
#include "util/cancellation.h"

namespace kiv::parser::ast {
namespace {

// Critical shares the text "Error" with Error, so the JSON cannot tell those two severities apart.
std::string_view severity_name(graph::MetricSeverity severity) {
  switch (severity) {
    case graph::MetricSeverity::Info:
      return "Info";
    case graph::MetricSeverity::Warning:
      return "Warning";
    case graph::MetricSeverity::Error:
    case graph::MetricSeverity::Critical:  // the JSON form knows no "Critical"
      return "Error";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer; it
  // falls back to "Error".
  return "Error";
}

// Each absent optional member is left out rather than written as null. Imports are written only
// when the list is non-empty, so an empty list and no list give the same text.
void write_metadata(PrettyRecordWriter& w, const FileMetadata& metadata) {
  w.begin_object();
  w.optional_string_member("namespace", metadata.namespace_name);
  w.optional_string_member("version", metadata.version);
  w.optional_string_member("owner", metadata.owner);
  w.optional_string_member("profile", metadata.profile);
  if (!metadata.imports.empty()) {
    w.key("imports");
    w.begin_array();
    for (const ImportDecl& import : metadata.imports) {
      w.element();
      w.begin_object();
      w.key("specifier");
      w.begin_object();
      // The specifier is read as a WildcardImport if it holds one; anything else is read through
      // std::get as a NamedImport.
      if (const auto* wildcard = std::get_if<WildcardImport>(&import.specifier)) {
        w.string_member("type", "Wildcard");
        w.string_member("alias", wildcard->alias);
      } else {
        w.string_member("type", "Named");
        w.key("items");
        w.begin_array();
        for (const ImportItem& item : std::get<NamedImport>(import.specifier).items) {
          w.element();
          w.begin_object();
          w.string_member("name", item.name);
          w.optional_string_member("alias", item.alias);
          w.end_object();
        }
        w.end_array();
      }
      w.end_object();
      // from_module is a sibling of "specifier" in the import's object, written after the
      // specifier object has closed.
      w.string_member("from_module", import.from_module);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// A map of JSON values as one object; `always` writes it even when empty.
void write_value_map(PrettyRecordWriter& w, std::string_view name, const graph::AttributeMap& map,
                     bool always) {
  // An empty map with `always` false writes nothing, not even the key. With `always` true it
  // writes "name": {}, which mapping and projection rules rely on.
  if (map.empty() && !always) return;
  w.key(name);
  w.begin_object();
  for (const auto& [key, value] : map) {
    w.key(key);
    // Each value goes through the generic writer, so objects nested inside a value have their keys
    // sorted and are re-indented to this level.
    w.json(value);
  }
  w.end_object();
}

void write_decimal_member(PrettyRecordWriter& w, std::string_view name,
                          const std::optional<util::Decimal>& value) {
  // A Decimal goes out as a string from to_string, not as a JSON number. An absent value writes no
  // member.
  if (value) w.string_member(name, value->to_string());
}

void write_duration_member(PrettyRecordWriter& w, std::string_view name,
                           const std::optional<util::Duration>& value) {
  // The amount is always given in seconds and never converted to larger units: 5 minutes becomes
  // "PT300S".
  if (value) w.string_member(name, fmt::format("PT{}S", value->whole_seconds()));
}

// This is declared ahead because FieldWriter's Export case recurses into it, and its definition
// needs kVariantNames, which follows FieldWriter.
void write_spanned(PrettyRecordWriter& w, const Spanned& spanned);

// The fields of each declaration kind after "type", in declared order.
struct FieldWriter {
  // The writer is already inside the node object that write_spanned opened, and "type" has been
  // written; each overload adds only members.
  PrettyRecordWriter& w;

  void operator()(const Export& node) const {
    w.key("declaration");
    // The exported declaration is written as a full nested record with its own node, line and
    // column. Nested exports therefore nest the text one level per export.
    write_spanned(w, *node.declaration);
  }
  void operator()(const Entity& node) const {
    w.string_member("name", node.name);
    w.optional_string_member("version", node.version);
    write_value_map(w, "annotations", node.annotations, false);
    w.optional_string_member("domain", node.domain);
  }
  void operator()(const Resource& node) const {
    w.string_member("name", node.name);
    write_value_map(w, "annotations", node.annotations, false);
    w.optional_string_member("unit_name", node.unit_name);
    w.optional_string_member("domain", node.domain);
  }
  void operator()(const Flow& node) const {
    w.string_member("resource_name", node.resource_name);
    write_value_map(w, "annotations", node.annotations, false);
    w.string_member("from_entity", node.from_entity);
    w.string_member("to_entity", node.to_entity);
    write_decimal_member(w, "quantity", node.quantity);
  }
  void operator()(const Pattern& node) const {
    w.string_member("name", node.name);
    w.string_member("regex", node.regex);
  }
  void operator()(const Role& node) const {
    w.string_member("name", node.name);
    w.optional_string_member("domain", node.domain);
  }
  void operator()(const Relation& node) const {
    w.string_member("name", node.name);
    w.string_member("subject_role", node.subject_role);
    w.string_member("predicate", node.predicate);
    w.string_member("object_role", node.object_role);
    w.optional_string_member("via_flow", node.via_flow);
  }
  void operator()(const Dimension& node) const { w.string_member("name", node.name); }
  void operator()(const UnitDeclaration& node) const {
    w.string_member("symbol", node.symbol);
    w.string_member("dimension", node.dimension);
    w.string_member("factor", node.factor.to_string());
    w.string_member("base_unit", node.base_unit);
  }
  void operator()(const Policy& node) const {
    w.string_member("name", node.name);
    w.optional_string_member("version", node.version);
    w.key("metadata");
    // The metadata object is always written, as {} when every field is absent.
    write_policy_metadata(node.metadata);
    w.key("expression");
    // If the remaining budget cannot hold this expression, nothing follows the key and the writer
    // is marked exhausted, so ast_to_json returns its error instead of this text.
    w.expression(node.expression);
  }
  void operator()(const Instance& node) const {
    w.string_member("name", node.name);
    w.string_member("entity_type", node.entity_type);
    w.key("fields");
    w.begin_object();
    // Fields come out in the iteration order of node.fields, each value as a tagged expression
    // that is subject to the same budget.
    for (const auto& [name, expression] : node.fields) {
      w.key(name);
      w.expression(expression);
    }
    w.end_object();
  }
  void operator()(const ConceptChange& node) const {
    w.string_member("name", node.name);
    w.string_member("from_version", node.from_version);
    w.string_member("to_version", node.to_version);
    w.string_member("migration_policy", node.migration_policy);
    w.key("breaking_change");
    // breaking_change is always written, even when false.
    w.boolean(node.breaking_change);
  }
  void operator()(const Metric& node) const {
    w.string_member("name", node.name);
    w.key("expression");
    w.expression(node.expression);
    w.key("metadata");
    write_metric_metadata(node.metadata);
  }
  void operator()(const MappingDecl& node) const {
    w.string_member("name", node.name);
    w.string_member("target", graph::target_format_name(node.target));
    w.key("rules");
    w.begin_array();
    for (const graph::MappingRule& rule : node.rules) {
      w.element();
      w.begin_object();
      w.string_member("primitive_type", rule.primitive_type);
      w.string_member("primitive_name", rule.primitive_name);
      w.string_member("target_type", rule.target_type);
      // `always` is true here, so every rule carries "fields", as {} when it has none.
      write_value_map(w, "fields", rule.fields, true);
      w.end_object();
    }
    w.end_array();
  }
  void operator()(const ProjectionDecl& node) const {
    w.string_member("name", node.name);
    w.string_member("target", graph::target_format_name(node.target));
    w.key("overrides");
    w.begin_array();
    for (const graph::ProjectionOverride& override_rule : node.overrides) {
      w.element();
      w.begin_object();
      w.string_member("primitive_type", override_rule.primitive_type);
      w.string_member("primitive_name", override_rule.primitive_name);
      write_value_map(w, "fields", override_rule.fields, true);
      w.end_object();
    }
    w.end_array();
  }

  void write_policy_metadata(const PolicyMetadata& metadata) const {
    w.begin_object();
    // kind and modality are written by their policy::name_of text; each absent one is omitted.
    if (metadata.kind) w.string_member("kind", policy::name_of(*metadata.kind));
    if (metadata.modality) w.string_member("modality", policy::name_of(*metadata.modality));
    // The check is on presence, so a priority of 0 is still written.
    if (metadata.priority) {
      w.key("priority");
      w.integer(*metadata.priority);
    }
    w.optional_string_member("rationale", metadata.rationale);
    if (!metadata.tags.empty()) {
      w.key("tags");
      w.begin_array();
      for (const std::string& tag : metadata.tags) {
        w.element();
        w.string(tag);
      }
      w.end_array();
    }
    w.end_object();
  }

  void write_metric_metadata(const MetricMetadata& metadata) const {
    w.begin_object();
    write_duration_member(w, "refresh_interval", metadata.refresh_interval);
    w.optional_string_member("unit", metadata.unit);
    write_decimal_member(w, "threshold", metadata.threshold);
    // Severity goes through severity_name, so Critical is written as "Error".
    if (metadata.severity) w.string_member("severity", severity_name(*metadata.severity));
    write_decimal_member(w, "target", metadata.target);
    write_duration_member(w, "window", metadata.window);
    w.end_object();
  }
};

// The order must match the alternatives of AstNode, because spanned.node.index() picks the name.
// The static_assert below checks only the count, not the order.
constexpr std::string_view kVariantNames[] = {
    "Export",   "Entity",      "Resource",        "Flow",   "Pattern",  "Role",
    "Relation", "Dimension",   "UnitDeclaration", "Policy", "Instance", "ConceptChange",
    "Metric",   "MappingDecl", "ProjectionDecl",
};
static_assert(std::size(kVariantNames) == std::variant_size_v<AstNode>);

void write_spanned(PrettyRecordWriter& w, const Spanned& spanned) {
  w.begin_object();
  w.key("node");
  w.begin_object();
  // "type" comes first in every node object, ahead of the kind's own fields.
  w.string_member("type", kVariantNames[spanned.node.index()]);
  std::visit(FieldWriter{w}, spanned.node);
  w.end_object();
  // line and column belong to the outer record, as siblings of "node", not inside it.
  w.key("line");
  w.integer(spanned.line);
  w.key("column");
  w.integer(spanned.column);
  w.end_object();
}

}  // namespace

// Builds one object holding "metadata" and then "declarations". Its result is either the whole
// text or, once the writer is exhausted, an error message naming max_bytes.
std::expected<std::string, std::string> ast_to_json(const Ast& ast, size_t max_bytes) {
  std::string out;
  PrettyRecordWriter w(out, max_bytes);
  w.begin_object();
  w.key("metadata");
  write_metadata(w, ast.metadata);
  w.key("declarations");
  w.begin_array();
  for (const Spanned& declaration : ast.declarations) {
    // Cancellation is polled once per declaration, so it is checked between records but not inside
    // one.
    util::poll_cancellation();
    // Once exhausted, no further records are started; the closing brackets are still appended
    // before the check below.
    if (w.exhausted()) break;
    w.element();
    write_spanned(w, declaration);
  }
  w.end_array();
  w.end_object();
  // Exhaustion covers both a skipped expression and output past max_bytes. The size is checked
  // only after writing, so the partial text may already be larger than the limit.
  if (w.exhausted()) return std::unexpected(fmt::format("JSON text would exceed {} bytes", max_bytes));
  return out;
}

}  // namespace kiv::parser::ast
