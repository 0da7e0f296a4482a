// Assembling the CALM document: metadata, nodes, flow and association relationships.
#include "interchange/calm_export.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interchange/calm_export_nodes.h"
#include "interchange/calm_steering.h"
#include "interchange/calm_writer.h"
#include "interchange/export_time.h"
#include "util/hashing.h"
#include "util/cancellation.h"

namespace kiv::interchange {
namespace {

using util::Json;

// Default warning sink installed by calm_export_options_from_environment. It writes the line
// exactly as given, since callers already end it with a line break, and flushes after each warning
// so the line reaches the stream before the export goes on.
void write_to_standard_error(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Starts from a flow-shaped type that carries the resource id and the quantity text. A mapping
// rule for the flow's resource name may replace it with a plain string type. Every missing step
// falls back to the shape: no mapping, a resource the graph lacks, no rule, or a relationship_type
// field that is absent or not a string.
RelationshipType flow_relationship_type(const graph::Graph& graph, const graph::Flow& flow,
                                        const CalmSteering& steering, const CalmExportOptions& options) {
  FlowRelationshipType shape{flow.resource_id.to_string(), flow.quantity.to_string()};
  if (steering.mapping == nullptr) return shape;
  const graph::Resource* resource = graph.get_resource(flow.resource_id);
  // This warning fires only while a mapping is present, because without a mapping the function has
  // already returned before the resource lookup.
  if (resource == nullptr) {
    if (options.warn) {
      options.warn(fmt::format("Warning: Resource with ID {} not found for flow {}. Skipping mapping.\n",
                               flow.resource_id.to_string(), flow.id.to_string()));
    }
    return shape;
  }
  const graph::MappingRule* rule = find_mapping_rule(*steering.mapping, "Flow", resource->name);
  if (rule == nullptr) return shape;
  const Json* steered = graph::find_attribute(rule->fields, "relationship_type");
  if (steered == nullptr || !steered->is_string()) return shape;
  const auto& text = steered->get_ref<const std::string&>();
  // The text "flow" stands for the default, so the shape is kept along with its resource and
  // quantity. Any other string becomes a bare string type, which carries no resource or quantity.
  if (text == "flow") return shape;
  return text;
}

// Appends one relationship per flow, in all_flows order. The id comes from flow_relationship_id,
// so two flows with the same resource, source and target get the same id.
void add_flow_relationships(const graph::Graph& graph, const CalmSteering& steering,
                            const CalmExportOptions& options, CalmModel& model) {
  for (const graph::Flow& flow : graph.all_flows()) {
    util::poll_cancellation();
    model.relationships.push_back(
        CalmRelationship{flow_relationship_id(flow), flow_relationship_type(graph, flow, steering, options),
                         SourceDestinationParties{flow.from_id.to_string(), flow.to_id.to_string()}});
  }
}

// Each element of an entity's "associations" array becomes a relationship from the entity to the
// element's target, typed by the element's own "type". A non-array attribute is skipped silently,
// as are non-object elements and elements whose "type" or "target" is missing or not a string. The
// target is not checked against the graph.
void add_association_relationships(const graph::Graph& graph, CalmModel& model) {
  for (const graph::Entity& entity : graph.all_entities()) {
    util::poll_cancellation();
    const Json* associations = graph::find_attribute(entity.attributes, "associations");
    if (associations == nullptr || !associations->is_array()) continue;
    const std::string owner = entity.id.to_string();
    for (const Json& association : *associations) {
      if (!association.is_object()) continue;
      auto type = association.find("type");
      auto target = association.find("target");
      if (type == association.end() || target == association.end() || !type->is_string() ||
          !target->is_string()) {
        continue;
      }
      const auto& target_text = target->get_ref<const std::string&>();
      // For owner "e1" and target "e2" the id is "assoc-e1-e2". Two associations of different
      // types from one owner to the same target therefore share an id.
      model.relationships.push_back(CalmRelationship{fmt::format("assoc-{}-{}", owner, target_text),
                                                     type->get<std::string>(),
                                                     SourceDestinationParties{owner, target_text}});
    }
  }
}

}  // namespace

CalmExportOptions calm_export_options_from_environment() {
  CalmExportOptions options;
  options.timestamp = source_date_epoch();
  // When source_date_epoch gives nothing, the current time is used, so options built here always
  // carry a timestamp.
  if (!options.timestamp) options.timestamp = util::Timestamp::now();
  options.warn = write_to_standard_error;
  return options;
}

std::string flow_relationship_id(const graph::Flow& flow) {
  std::string hashed = flow.resource_id.to_string();
  // The zero bytes keep the three texts apart in the hashed input. Without them, ids "ab", "c",
  // "d" and "a", "bc", "d" would hash the same string "abcd" and share an id.
  hashed.push_back('\0');
  hashed += flow.from_id.to_string();
  hashed.push_back('\0');
  hashed += flow.to_id.to_string();
  const auto digest = util::sha256(hashed);
  // A SHA-256 digest is 32 bytes, so the id is "flow-" followed by the hex form of those 32 bytes.
  return "flow-" +
         util::to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The steering is looked up once and shared by the node pass and the flow pass. Nodes are filled
// before relationships, and flow relationships come before association relationships, which fixes
// the order of both arrays in the written document. The metadata timestamp stays unset when the
// options carry none.
CalmModel build_calm_model(const graph::Graph& graph, const CalmExportOptions& options) {
  CalmModel model;
  model.metadata.version = std::string(kExporterVersion);
  if (options.timestamp) model.metadata.timestamp = options.timestamp->to_rfc3339();
  const CalmSteering steering = find_calm_steering(graph);
  add_nodes(graph, steering, model);
  add_flow_relationships(graph, steering, options, model);
  add_association_relationships(graph, model);
  return model;
}

std::string export_calm(const graph::Graph& graph, const CalmExportOptions& options) {
  return write_calm_document(build_calm_model(graph, options));
}

}  // namespace kiv::interchange
