// Writing the "kiv:" records of a standard CALM document, record kind by record kind.
#include <string>

#include <nlohmann/json.hpp>

#include "graph/primitives/metric_severity_names.h"
#include "interchange/calm_kiv_records.h"
#include "interchange/expression_source.h"
#include "policy/expression_input_json.h"
#include "policy/expression_walk.h"
#include "policy/policy_json_output.h"

namespace kiv::interchange {
namespace {

using util::Json;

// Containers above an expression in the document: the document, its metadata, the
// collection and the record.
constexpr size_t kContainersAboveExpression = 4;

// Read back by `optional_duration`, which needs both members as integers and nanos strictly within
// ±1e9.
Json duration_record(const util::Duration& duration) {
  return Json::object({{"nanos", duration.nanos}, {"seconds", duration.seconds}});
}

// The three members `named` reads back; the id is written as its text form.
Json named_record(const graph::ConceptId& id, const std::string& name, const std::string& namespace_name) {
  return Json::object({{"id", id.to_string()}, {"name", name}, {"namespace", namespace_name}});
}

// An empty list gives [], which reads back as an empty list, as an absent member would.
Json texts(const std::vector<std::string>& values) {
  Json array = Json::array();
  for (const std::string& value : values) array.push_back(value);
  return array;
}

}  // namespace

// Picks among three forms: the JSON input form embedded in the document; that form as text under
// "input_json"; or source text. The JSON tests compare the form's container depth with
// `kJsonMaxDepth`.
Json expression_record(const policy::Expression& expression) {
  // Each level of the tree takes at least two containers in the JSON form, so deeper trees
  // need not be written to be counted.
  if (2 * policy::expression_depth(expression) <= util::kJsonMaxDepth) {
    // A form of depth kJsonMaxDepth - 2 fails the embedded test below, since with the four
    // containers above it it is 2 over. It still passes the stand-alone test and is written as
    // "input_json".
    std::string text = policy::expression_to_input_json(expression);
    const size_t depth = policy::json_container_depth(text);
    if (depth + kContainersAboveExpression <= util::kJsonMaxDepth) {
      // If the text does not parse back, control falls through to the "input_json" test.
      if (auto value = util::parse_json(text)) return std::move(*value);
    }
    if (depth <= util::kJsonMaxDepth) return Json::object({{"input_json", std::move(text)}});
  }
  // Read back by `parse_policy_expression` in `expression_from_record`, which treats any string
  // value as source text.
  return source_form(expression, {.numbers_without_exponent = true,
                                  .parenthesize_ambiguous_operands = true,
                                  .flatten_left_chains = true});
}

// A unit's own JSON form, read back by `from_record<graph::Unit>`.
Json to_record(const graph::Unit& unit) {
  return unit.to_json();
}

// Read back by `from_record<graph::Dimension>`, which accepts a name text or {"Custom": name}.
Json to_record(const graph::Dimension& dimension) {
  return dimension.to_json();
}

// The unit nests as its own record, and the reader names its errors with ".unit".
Json to_record(const graph::Resource& resource) {
  Json record = named_record(resource.id, resource.name, resource.namespace_name);
  record["attributes"] = resource.attributes;
  record["unit"] = resource.unit.to_json();
  return record;
}

Json to_record(const graph::ResourceInstance& instance) {
  return Json::object({{"attributes", instance.attributes},
                       {"entity_id", instance.entity_id.to_string()},
                       {"id", instance.id.to_string()},
                       {"namespace", instance.namespace_name},
                       {"resource_id", instance.resource_id.to_string()}});
}

Json to_record(const graph::Role& role) {
  Json record = named_record(role.id, role.name, role.namespace_name);
  record["attributes"] = role.attributes;
  return record;
}

// `via_flow_id` is written only when set; the reader treats its absence as none.
Json to_record(const graph::Relation& relation) {
  Json record = named_record(relation.id, relation.name, relation.namespace_name);
  record["subject_role_id"] = relation.subject_role_id.to_string();
  record["predicate"] = relation.predicate;
  record["object_role_id"] = relation.object_role_id.to_string();
  if (relation.via_flow_id) record["via_flow_id"] = relation.via_flow_id->to_string();
  return record;
}

Json to_record(const graph::Instance& instance) {
  Json record = named_record(instance.id, instance.name, instance.namespace_name);
  record["entity_type"] = instance.entity_type;
  record["fields"] = instance.fields;
  return record;
}

Json to_record(const graph::Pattern& pattern) {
  Json record = named_record(pattern.id, pattern.name, pattern.namespace_name);
  record["regex"] = pattern.regex;
  return record;
}

// Version and decimals go as texts, and priority as a JSON number for `int32`. Rationale is left
// out when absent. Tags are written even when empty.
Json to_record(const policy::Policy& policy) {
  Json record = named_record(policy.id, policy.name, policy.namespace_name);
  record["version"] = policy.version.to_string();
  record["expression"] = expression_record(policy.expression);
  record["modality"] = policy::name_of(policy.modality);
  record["kind"] = policy::name_of(policy.kind);
  record["priority"] = policy.priority;
  if (policy.rationale) record["rationale"] = *policy.rationale;
  record["tags"] = texts(policy.tags);
  return record;
}

// Each optional field is written only when set, matching the reader's "absent gives none".
// Threshold and target are written as decimal texts.
Json to_record(const graph::Metric& metric) {
  Json record = named_record(metric.id, metric.name, metric.namespace_name);
  record["expression"] = expression_record(metric.expression);
  if (metric.refresh_interval) record["refresh_interval"] = duration_record(*metric.refresh_interval);
  if (metric.unit) record["unit"] = *metric.unit;
  if (metric.threshold) record["threshold"] = metric.threshold->to_string();
  if (metric.severity) record["severity"] = graph::name_of(*metric.severity);
  if (metric.target) record["target"] = metric.target->to_string();
  if (metric.window) record["window"] = duration_record(*metric.window);
  return record;
}

// Rules are always written, even as [], because the reader requires the array.
Json to_record(const graph::Mapping& mapping) {
  Json record = named_record(mapping.id, mapping.name, mapping.namespace_name);
  record["target_format"] = graph::target_format_name(mapping.target_format);
  Json rules = Json::array();
  for (const graph::MappingRule& rule : mapping.rules) {
    rules.push_back(Json::object({{"fields", rule.fields},
                                  {"primitive_name", rule.primitive_name},
                                  {"primitive_type", rule.primitive_type},
                                  {"target_type", rule.target_type}}));
  }
  record["rules"] = std::move(rules);
  return record;
}

// Overrides are always written as an array, since the reader requires the member.
Json to_record(const graph::Projection& projection) {
  Json record = named_record(projection.id, projection.name, projection.namespace_name);
  record["target_format"] = graph::target_format_name(projection.target_format);
  Json overrides = Json::array();
  for (const graph::ProjectionOverride& entry : projection.overrides) {
    overrides.push_back(Json::object({{"fields", entry.fields},
                                      {"primitive_name", entry.primitive_name},
                                      {"primitive_type", entry.primitive_type}}));
  }
  record["overrides"] = std::move(overrides);
  return record;
}

// Versions go out as plain texts, matching a reader that does not parse them.
Json to_record(const graph::ConceptChange& change) {
  return Json::object({{"breaking_change", change.breaking_change},
                       {"from_version", change.from_version},
                       {"id", change.id.to_string()},
                       {"migration_policy", change.migration_policy},
                       {"name", change.name},
                       {"to_version", change.to_version}});
}

}  // namespace kiv::interchange
