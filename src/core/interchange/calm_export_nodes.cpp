// Node records of the CALM export, kind by kind.
#include "interchange/calm_export_nodes.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "interchange/expression_source.h"
#include "util/cancellation.h"

namespace kiv::interchange {
namespace {

using util::Json;

// Indexed by the integer value of a metric's severity. The enum's order must therefore match these
// four names, and only values 0 to 3 have a name.
constexpr std::array<std::string_view, 4> kMetricSeverityNames = {"Info", "Warning", "Error", "Critical"};

// Fields shared by every node. "kiv:primitive" records the graph kind, so the import can tell
// patterns, metrics and policies apart even though all three are written as Constraint nodes.
CalmNode make_node(const graph::ConceptId& id, CalmNodeType type, std::string name,
                   const std::string& namespace_name, std::string_view primitive) {
  CalmNode node;
  node.unique_id = id.to_string();
  node.node_type = type;
  node.name = std::move(name);
  node.namespace_name = namespace_name;
  node.metadata["kiv:primitive"] = primitive;
  return node;
}

// Node types a mapping may give an entity; "actor" and anything else keep the default.
std::optional<CalmNodeType> steered_node_type(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::optional<CalmNodeType> type = node_type_from_text(value.get_ref<const std::string&>());
  // An empty result compares unequal to Actor, so an unrecognised text and "actor" both come out
  // empty. Only other known types replace the node's type.
  if (type == CalmNodeType::Actor) return std::nullopt;
  return type;
}

void merge_members(Json& metadata, const graph::AttributeMap& members) {
  // Each member overwrites any existing key of the same name. Steering can therefore replace
  // exporter-written keys such as "kiv:primitive" or "kiv:attributes".
  for (const auto& [key, value] : members) metadata[key] = value;
}

// The mapping rule is applied first and the projection override second, so for a key set by both,
// the projection's value wins. Only the mapping can change the node type. With neither present the
// node is left as built.
void steer_entity_node(const graph::Entity& entity, const CalmSteering& steering, CalmNode& node) {
  if (steering.mapping != nullptr) {
    if (const graph::MappingRule* rule = find_mapping_rule(*steering.mapping, "Entity", entity.name)) {
      if (const Json* type = graph::find_attribute(rule->fields, "node_type")) {
        if (auto steered = steered_node_type(*type)) node.node_type = *steered;
      }
      const Json* metadata = graph::find_attribute(rule->fields, "metadata");
      if (metadata != nullptr && metadata->is_object()) {
        merge_members(node.metadata, metadata->get_ref<const Json::object_t&>());
      }
    }
  }
  if (steering.projection != nullptr) {
    if (const auto* entry = find_projection_override(*steering.projection, "Entity", entity.name)) {
      merge_members(node.metadata, entry->fields);
    }
  }
}

void add_entity_nodes(const graph::Graph& graph, const CalmSteering& steering, CalmModel& model) {
  for (const graph::Entity& entity : graph.all_entities()) {
    util::poll_cancellation();
    CalmNode node = make_node(entity.id, CalmNodeType::Actor, entity.name, entity.namespace_name, "Entity");
    // The whole attribute map is copied, including any "associations" array. The association pass
    // also turns that array into relationships, and the import uses it to avoid adding those
    // associations twice. Steering runs after this line, so it can overwrite the copy.
    node.metadata["kiv:attributes"] = entity.attributes;
    steer_entity_node(entity, steering, node);
    model.nodes.push_back(std::move(node));
  }
}

void add_resource_nodes(const graph::Graph& graph, CalmModel& model) {
  for (const graph::Resource& resource : graph.all_resources()) {
    util::poll_cancellation();
    CalmNode node =
        make_node(resource.id, CalmNodeType::Resource, resource.name, resource.namespace_name, "Resource");
    // The unit is stored by its symbol only. The import resolves the symbol through the unit
    // registry and falls back to "units" when the key is missing.
    node.metadata["kiv:unit"] = resource.unit.symbol;
    node.metadata["kiv:attributes"] = resource.attributes;
    model.nodes.push_back(std::move(node));
  }
}

void add_instance_nodes(const graph::Graph& graph, CalmModel& model) {
  for (const graph::ResourceInstance& instance : graph.all_instances()) {
    util::poll_cancellation();
    const std::string id = instance.id.to_string();
    // Instances have no name of their own, so the node is named after its own id. For id "i7" the
    // name is "Instance of i7".
    CalmNode node = make_node(instance.id, CalmNodeType::Instance, "Instance of " + id,
                              instance.namespace_name, "Instance");
    // The entity and resource are written as id text. The import resolves these only after all
    // non-instance nodes are mapped.
    node.metadata["kiv:entity_id"] = instance.entity_id.to_string();
    node.metadata["kiv:resource_id"] = instance.resource_id.to_string();
    node.metadata["kiv:attributes"] = instance.attributes;
    model.nodes.push_back(std::move(node));
  }
}

void add_pattern_nodes(const graph::Graph& graph, CalmModel& model) {
  for (const graph::Pattern& pattern : graph.all_patterns()) {
    util::poll_cancellation();
    CalmNode node =
        make_node(pattern.id, CalmNodeType::Constraint, pattern.name, pattern.namespace_name, "Pattern");
    node.metadata["kiv:regex"] = pattern.regex;
    model.nodes.push_back(std::move(node));
  }
}

// Metric nodes carry the expression in source form plus each optional field that is set, with
// durations as whole seconds. The import skips Constraint nodes whose primitive is "Metric".
void add_metric_nodes(const graph::Graph& graph, CalmModel& model) {
  for (const graph::Metric& metric : graph.all_metrics()) {
    util::poll_cancellation();
    CalmNode node =
        make_node(metric.id, CalmNodeType::Constraint, metric.name, metric.namespace_name, "Metric");
    Json& metadata = node.metadata;
    metadata["kiv:expression"] = source_form(metric.expression);
    metadata["kiv:metric_type"] = "Metric";
    if (metric.refresh_interval) metadata["kiv:refresh_interval"] = metric.refresh_interval->whole_seconds();
    if (metric.unit) metadata["kiv:unit"] = *metric.unit;
    if (metric.threshold) metadata["kiv:threshold"] = metric.threshold->to_string();
    // The severity is written by name through kMetricSeverityNames rather than as a number.
    if (metric.severity)
      metadata["kiv:severity"] = kMetricSeverityNames[static_cast<size_t>(*metric.severity)];
    if (metric.target) metadata["kiv:target"] = metric.target->to_string();
    if (metric.window) metadata["kiv:window"] = metric.window->whole_seconds();
    model.nodes.push_back(std::move(node));
  }
}

void add_policy_nodes(const graph::Graph& graph, CalmModel& model) {
  for (const policy::Policy& policy : graph.all_policies()) {
    util::poll_cancellation();
    CalmNode node =
        make_node(policy.id, CalmNodeType::Constraint, policy.name, policy.namespace_name, "Policy");
    Json& metadata = node.metadata;
    // The expression is written as source text, which the import parses back with
    // parse_policy_expression. Modality and kind are written by name and read back with the
    // matching from-name functions.
    metadata["kiv:expression"] = source_form(policy.expression);
    metadata["kiv:expression_type"] = "KIV";
    metadata["kiv:priority"] = policy.priority;
    metadata["kiv:modality"] = policy::name_of(policy.modality);
    metadata["kiv:kind"] = policy::name_of(policy.kind);
    model.nodes.push_back(std::move(node));
  }
}

}  // namespace

void add_nodes(const graph::Graph& graph, const CalmSteering& steering, CalmModel& model) {
  // Reserves the total of all six collection counts, so the appends below do not reallocate. The
  // call order that follows is the order of nodes in the document.
  model.nodes.reserve(graph.entity_count() + graph.resource_count() + graph.instance_count() +
                      graph.pattern_count() + graph.metric_count() + graph.policy_count());
  add_entity_nodes(graph, steering, model);
  add_resource_nodes(graph, model);
  add_instance_nodes(graph, model);
  add_pattern_nodes(graph, model);
  add_metric_nodes(graph, model);
  add_policy_nodes(graph, model);
}

}  // namespace kiv::interchange
