// The standard CALM document: its metadata with the "kiv:" collections, one node per
// entity, and the flow and association relationships (see calm_standard.h).
#include <array>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interchange/calm_kiv_records.h"
#include "interchange/calm_standard.h"
#include "interchange/calm_standard_terms.h"
#include "interchange/calm_steering.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::interchange {
namespace {

using util::Json;

// The position in this array is the CalmRelease value: calm_release_from_text casts the index to
// the enum and calm_release_text indexes by it. The order must therefore stay V1_0, V1_1, V1_2.
constexpr std::array<std::string_view, 3> kReleaseTexts = {"1.0", "1.1", "1.2"};

// Attributes that have a place of their own in a node, or none.
constexpr std::array<std::string_view, 9> kNodeAttributesWithAPlace = {
    "unique-id", "name",     "node-type", "description", "interfaces",
    "details",   "controls", "metadata",  "associations"};

// Association members that have a place of their own in a relationship.
constexpr std::array<std::string_view, 10> kAssociationMembersWithAPlace = {"target",
                                                                            "type",
                                                                            "unique-id",
                                                                            "description",
                                                                            "protocol",
                                                                            "metadata",
                                                                            "controls",
                                                                            "source-interfaces",
                                                                            "destination-interfaces",
                                                                            "relationship-type"};

// Used when neither the mapping rule nor the entity's "node-type" attribute gives a non-empty
// text.
constexpr std::string_view kDefaultNodeType = "actor";

// Node members that come from attributes of the same name when CALM's shape fits.
struct NodeShape {
  // The attribute name, also used as the member name in the node.
  std::string_view key;
  // Decides whether the attribute's value has CALM's shape. When it returns false, the value
  // appears only inside "kiv:attributes", because these keys are also excluded by
  // kNodeAttributesWithAPlace.
  bool (*fits)(const Json&);
};
const NodeShape kNodeShapes[] = {
    {"interfaces", is_calm_interface_list}, {"details", is_calm_details}, {"controls", is_calm_controls}};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

// Returns null for non-objects as well as for missing keys, so association elements of any JSON
// kind can be probed. For example, an association that is a number yields null for "type" and is
// skipped.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Null when the attribute is absent or not a text. The pointer refers into the graph's attribute
// map.
const std::string* attribute_text(const graph::AttributeMap& attributes, std::string_view key) {
  const Json* value = graph::find_attribute(attributes, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Adds the members of `source` to `metadata`, leaving out the "kiv:" keys the export owns.
void merge_foreign_members(Json& metadata, const Json::object_t& source) {
  // The prefix test is case-sensitive. Later sources overwrite earlier ones with the same key, so
  // in node_metadata the projection override beats the mapping rule, which beats the entity's own
  // "metadata".
  for (const auto& [key, value] : source) {
    if (!key.starts_with("kiv:")) metadata[key] = value;
  }
}

// An empty collection writes no key at all. Each record goes through the to_record overload for
// its type, and cancellation is checked once per record.
template <class Record>
void add_collection(Json& metadata, std::string_view key, const graph::OrderedCollection<Record>& records) {
  if (records.size() == 0) return;
  Json array = Json::array();
  for (const Record& record : records) {
    util::poll_cancellation();
    array.push_back(to_record(record));
  }
  metadata[std::string(key)] = std::move(array);
}

// The same as add_collection but for plain vectors, and without cancellation checks.
template <class Value>
void add_list(Json& metadata, std::string_view key, const std::vector<Value>& values) {
  if (values.empty()) return;
  Json array = Json::array();
  for (const Value& value : values) array.push_back(to_record(value));
  metadata[std::string(key)] = std::move(array);
}

// The builder is used once. claim_node_ids must run before any node or relationship is built,
// because node_id uses at() on node_ids_. ids_ is shared by all three, so claim order decides who
// keeps a contested id: entity nodes first, then flows in graph order, then associations.
class StandardExport {
 public:
  // The steering (mapping and projection) is looked up once and reused for every entity and flow.
  StandardExport(const graph::Graph& graph, CalmRelease release, const CalmExportOptions& options)
      : graph_(graph), release_(release), options_(options), steering_(find_calm_steering(graph)) {}

  Json build() {
    Json document = Json::object();
    document["$schema"] = calm_schema_url(release_);
    document["metadata"] = document_metadata();
    claim_node_ids();
    Json nodes = Json::array();
    for (const graph::Entity& entity : graph_.all_entities()) {
      util::poll_cancellation();
      nodes.push_back(entity_node(entity));
    }
    document["nodes"] = std::move(nodes);
    Json relationships = Json::array();
    for (const graph::Flow& flow : graph_.all_flows()) {
      util::poll_cancellation();
      relationships.push_back(flow_relationship(flow));
    }
    for (const graph::Entity& entity : graph_.all_entities()) {
      util::poll_cancellation();
      add_association_relationships(entity, relationships);
    }
    document["relationships"] = std::move(relationships);
    return document;
  }

 private:
  Json document_metadata() const {
    Json metadata = Json::object();
    metadata["kiv:exported"] = true;
    metadata["kiv:standard"] = calm_release_text(release_);
    metadata["kiv:version"] = kExporterVersion;
    // The timestamp is written only when the options carry one, in RFC 3339 form.
    if (options_.timestamp) metadata["kiv:timestamp"] = options_.timestamp->to_rfc3339();
    add_list(metadata, "kiv:dimensions", graph_.declared_dimensions());
    add_list(metadata, "kiv:units", graph_.declared_units());
    add_collection(metadata, "kiv:resources", graph_.all_resources());
    add_collection(metadata, "kiv:resource_instances", graph_.all_instances());
    add_collection(metadata, "kiv:roles", graph_.all_roles());
    add_collection(metadata, "kiv:relations", graph_.all_relations());
    add_collection(metadata, "kiv:entity_instances", graph_.all_entity_instances());
    add_collection(metadata, "kiv:patterns", graph_.all_patterns());
    add_collection(metadata, "kiv:policies", graph_.all_policies());
    add_collection(metadata, "kiv:metrics", graph_.all_metrics());
    add_collection(metadata, "kiv:mappings", graph_.all_mappings());
    add_collection(metadata, "kiv:projections", graph_.all_projections());
    add_collection(metadata, "kiv:concept_changes", graph_.all_concept_changes());
    return metadata;
  }

  // An entity's own id is never handed to another node, so a node read from a CALM
  // document keeps its "unique-id" only where no entity of the graph is known by it.
  void claim_node_ids() {
    // Every entity id is reserved before any attribute is claimed. For example, if entity A's
    // "unique-id" attribute equals entity B's id, A falls back to its own id instead of taking
    // B's.
    for (const graph::Entity& entity : graph_.all_entities()) ids_.reserve(entity.id.to_string());
    for (const graph::Entity& entity : graph_.all_entities()) {
      util::poll_cancellation();
      const std::string own = entity.id.to_string();
      // The candidate pointer is null when the attribute is missing or not a text, and the
      // entity's own id is the fallback.
      node_ids_.emplace(entity.id, ids_.claim(attribute_text(entity.attributes, "unique-id"), own));
    }
  }

  // at() throws for an unclaimed entity. After claim_node_ids every entity is claimed, and
  // form_members reaches this only for targets that passed has_entity.
  const std::string& node_id(const graph::ConceptId& entity_id) const { return node_ids_.at(entity_id); }

  // Falls back to the id text when the entity is absent, so description sentences can always be
  // built.
  std::string entity_name(const graph::ConceptId& id) const {
    const graph::Entity* entity = graph_.get_entity(id);
    return entity != nullptr ? entity->name : id.to_string();
  }

  // Precedence runs: the rule's "node_type", then the entity's "node-type", then "actor". Empty or
  // non-text values are skipped at each step, so a rule giving "" with an attribute of "service"
  // yields "service".
  std::string node_type(const graph::Entity& entity, const graph::MappingRule* rule) const {
    if (rule != nullptr) {
      const Json* steered = graph::find_attribute(rule->fields, "node_type");
      if (steered != nullptr && steered->is_string() && !steered->get_ref<const std::string&>().empty()) {
        return steered->get<std::string>();
      }
    }
    const std::string* own = attribute_text(entity.attributes, "node-type");
    if (own != nullptr && !own->empty()) return *own;
    return std::string(kDefaultNodeType);
  }

  // The "kiv:" entries are written after the merges, which never bring "kiv:" keys.
  // "kiv:attributes" repeats every attribute, including those already placed on the node, so the
  // import can restore the entity exactly.
  Json node_metadata(const graph::Entity& entity, const graph::MappingRule* rule,
                     const std::string& unique_id) const {
    Json metadata = Json::object();
    if (const Json* own = graph::find_attribute(entity.attributes, "metadata");
        own != nullptr && own->is_object()) {
      merge_foreign_members(metadata, own->get_ref<const Json::object_t&>());
    }
    if (rule != nullptr) {
      const Json* steered = graph::find_attribute(rule->fields, "metadata");
      if (steered != nullptr && steered->is_object()) {
        merge_foreign_members(metadata, steered->get_ref<const Json::object_t&>());
      }
    }
    if (steering_.projection != nullptr) {
      if (const auto* entry = find_projection_override(*steering_.projection, "Entity", entity.name)) {
        merge_foreign_members(metadata, entry->fields);
      }
    }
    metadata["kiv:primitive"] = "Entity";
    metadata["kiv:namespace"] = entity.namespace_name;
    metadata["kiv:attributes"] = entity.attributes;
    if (entity.version) metadata["kiv:entity_version"] = entity.version->to_string();
    if (entity.replaces) metadata["kiv:replaces"] = *entity.replaces;
    if (!entity.changes.empty()) metadata["kiv:changes"] = entity.changes;
    // This is true, for example, when the node took the entity's "unique-id" attribute as its id.
    if (unique_id != entity.id.to_string()) metadata["kiv:id"] = entity.id.to_string();
    return metadata;
  }

  Json entity_node(const graph::Entity& entity) const {
    const graph::MappingRule* rule =
        steering_.mapping != nullptr ? find_mapping_rule(*steering_.mapping, "Entity", entity.name) : nullptr;
    Json node = Json::object();
    // Attributes outside the list, such as "development-language", become top-level node members.
    // The listed ones are written below or only kept in the metadata.
    for (const auto& [key, value] : entity.attributes) {
      if (!listed(kNodeAttributesWithAPlace, key)) node[key] = value;
    }
    const std::string& unique_id = node_id(entity.id);
    node["unique-id"] = unique_id;
    node["name"] = entity.name;
    node["node-type"] = node_type(entity, rule);
    const std::string* description = attribute_text(entity.attributes, "description");
    // A non-text "description" attribute (an object, say) is replaced by the sentence, and its
    // value survives only in "kiv:attributes".
    node["description"] = description != nullptr ? *description
                                                 : fmt::format("Entity '{}' in namespace '{}'.", entity.name,
                                                               entity.namespace_name);
    for (const NodeShape& shape : kNodeShapes) {
      const Json* value = graph::find_attribute(entity.attributes, shape.key);
      if (value != nullptr && shape.fits(*value)) node[std::string(shape.key)] = *value;
    }
    node["metadata"] = node_metadata(entity, rule, unique_id);
    return node;
  }

  // The rule is looked up by the resource's name, not the flow's. A rule protocol that is not a
  // CALM protocol falls through to the flow's own "protocol" attribute instead of ending the
  // search.
  const Json* flow_protocol(const graph::Flow& flow, const graph::Resource* resource) const {
    if (steering_.mapping != nullptr && resource != nullptr) {
      if (const graph::MappingRule* rule = find_mapping_rule(*steering_.mapping, "Flow", resource->name)) {
        const Json* steered = graph::find_attribute(rule->fields, "protocol");
        if (steered != nullptr && is_calm_protocol(*steered)) return steered;
      }
    }
    const Json* own = graph::find_attribute(flow.attributes, "protocol");
    return own != nullptr && is_calm_protocol(*own) ? own : nullptr;
  }

  Json flow_relationship(const graph::Flow& flow) {
    const graph::Resource* resource = graph_.get_resource(flow.resource_id);
    const std::string id = flow.id.to_string();
    Json relationship = Json::object();
    // The flow's id is offered first, with "flow-{id}" as fallback when another node or
    // relationship already holds it. In that case "kiv:id" below records the real id.
    const std::string unique_id = ids_.claim(&id, "flow-" + id);
    relationship["unique-id"] = unique_id;
    relationship["relationship-type"] = Json::object(
        {{"connects", Json::object({{"source", Json::object({{"node", endpoint(flow.from_id)}})},
                                    {"destination", Json::object({{"node", endpoint(flow.to_id)}})}})}});
    // When the resource is not in the graph, the unit is empty and the sentence names the resource
    // by its id text.
    const std::string unit = resource != nullptr ? resource->unit.symbol : std::string();
    const std::string* description = attribute_text(flow.attributes, "description");
    relationship["description"] =
        description != nullptr
            ? *description
            : fmt::format("'{}' sends {} {} of '{}' to '{}'.", entity_name(flow.from_id),
                          flow.quantity.to_string(), unit,
                          resource != nullptr ? resource->name : flow.resource_id.to_string(),
                          entity_name(flow.to_id));
    if (const Json* protocol = flow_protocol(flow, resource)) relationship["protocol"] = *protocol;
    Json metadata = Json::object({{"kiv:primitive", "Flow"},
                                  {"kiv:resource", flow.resource_id.to_string()},
                                  {"kiv:quantity", flow.quantity.to_string()},
                                  {"kiv:unit", unit},
                                  {"kiv:namespace", flow.namespace_name},
                                  {"kiv:attributes", flow.attributes}});
    if (unique_id != id) metadata["kiv:id"] = id;
    relationship["metadata"] = std::move(metadata);
    return relationship;
  }

  // The node of an entity; flows only join entities of the graph.
  std::string endpoint(const graph::ConceptId& entity_id) const {
    // Uses find rather than at(), so an unknown entity id becomes its own text instead of
    // throwing.
    auto found = node_ids_.find(entity_id);
    return found != node_ids_.end() ? found->second : entity_id.to_string();
  }

  void add_association_relationships(const graph::Entity& owner, Json& relationships) {
    const Json* associations = graph::find_attribute(owner.attributes, "associations");
    // An absent or non-array "associations" attribute adds nothing.
    if (associations == nullptr || !associations->is_array()) return;
    // Positions count every element, skipped ones included. For example, the third element's
    // fallback id is "association-{owner id}-2" even if the first was skipped.
    for (size_t position = 0; position < associations->size(); ++position) {
      const Json& association = (*associations)[position];
      const std::string* type = text_member(association, "type");
      const std::string* target_text = text_member(association, "target");
      if (type == nullptr || target_text == nullptr) continue;
      auto target = util::Uuid::parse(*target_text);
      // The target must parse as a UUID and name an entity of the graph. Otherwise the association
      // survives only in the owner's "kiv:attributes".
      if (!target || !graph_.has_entity(*target)) continue;
      relationships.push_back(association_relationship(owner, position, association, *type, *target));
    }
  }

  Json association_relationship(const graph::Entity& owner, size_t position, const Json& association,
                                const std::string& type, const graph::ConceptId& target) {
    Json relationship = Json::object();
    // Listed members are never copied raw, so a "protocol" or "controls" that fails its CALM shape
    // check is dropped from the relationship rather than passed through.
    for (const auto& [key, value] : association.items()) {
      if (!listed(kAssociationMembersWithAPlace, key)) relationship[key] = value;
    }
    // The association's own "unique-id" text is offered first. A missing, non-text or taken id
    // falls back to the positional form.
    relationship["unique-id"] = ids_.claim(text_member(association, "unique-id"),
                                           fmt::format("association-{}-{}", owner.id.to_string(), position));
    const CalmRelationshipForm form = relationship_form_of_association(type);
    relationship["relationship-type"] = Json::object(
        {{std::string(relationship_form_text(form)), form_members(form, owner.id, target, association)}});
    const std::string* description = text_member(association, "description");
    relationship["description"] = description != nullptr ? *description
                                                         : fmt::format("Association '{}' from '{}' to '{}'.",
                                                                       type, owner.name, entity_name(target));
    if (const Json* protocol = member(association, "protocol");
        protocol != nullptr && is_calm_protocol(*protocol)) {
      relationship["protocol"] = *protocol;
    }
    if (const Json* controls = member(association, "controls");
        controls != nullptr && is_calm_controls(*controls)) {
      relationship["controls"] = *controls;
    }
    // Only the association's own "metadata" is merged. Mapping rules and projections do not apply
    // to associations.
    Json metadata = Json::object();
    if (const Json* own = member(association, "metadata"); own != nullptr && own->is_object()) {
      merge_foreign_members(metadata, own->get_ref<const Json::object_t&>());
    }
    metadata["kiv:primitive"] = "Association";
    metadata["kiv:type"] = type;
    relationship["metadata"] = std::move(metadata);
    return relationship;
  }

  Json node_interface(const std::string& node, const Json& association,
                      std::string_view interfaces_key) const {
    Json end = Json::object({{"node", node}});
    const Json* interfaces = member(association, interfaces_key);
    // Interfaces are copied only when they are a list of texts; otherwise the end holds just
    // "node".
    if (interfaces != nullptr && is_text_list(*interfaces)) end["interfaces"] = *interfaces;
    return end;
  }

  // Connects, Interacts and ComposedOf put the owner first. DeployedIn falls through to the final
  // return with the roles swapped: owner "app" deployed on target "cluster" gives {"container":
  // "cluster", "nodes": ["app"]}.
  Json form_members(CalmRelationshipForm form, const graph::ConceptId& owner, const graph::ConceptId& target,
                    const Json& association) const {
    const std::string& owner_node = node_id(owner);
    const std::string& target_node = node_id(target);
    switch (form) {
      case CalmRelationshipForm::Connects:
        return Json::object(
            {{"source", node_interface(owner_node, association, "source-interfaces")},
             {"destination", node_interface(target_node, association, "destination-interfaces")}});
      case CalmRelationshipForm::Interacts:
        return Json::object({{"actor", owner_node}, {"nodes", Json::array({target_node})}});
      case CalmRelationshipForm::ComposedOf:
        return Json::object({{"container", owner_node}, {"nodes", Json::array({target_node})}});
      case CalmRelationshipForm::DeployedIn:
        break;
    }
    return Json::object({{"container", target_node}, {"nodes", Json::array({owner_node})}});
  }

  // The graph and options are held by reference, so the builder must not outlive them;
  // export_calm_standard uses it only as a temporary.
  const graph::Graph& graph_;
  CalmRelease release_;
  const CalmExportOptions& options_;
  CalmSteering steering_;
  // Tracks every unique-id handed out to nodes and relationships of this document.
  UniqueIds ids_;
  // Maps each entity id to the node id chosen in claim_node_ids.
  std::unordered_map<graph::ConceptId, std::string, graph::ConceptIdHash> node_ids_;
};

}  // namespace

// Only the exact texts match, so "1.2.0" or "v1.1" gives nullopt.
std::optional<CalmRelease> calm_release_from_text(std::string_view text) {
  for (size_t index = 0; index < kReleaseTexts.size(); ++index) {
    if (kReleaseTexts[index] == text) return static_cast<CalmRelease>(index);
  }
  return std::nullopt;
}

std::string_view calm_release_text(CalmRelease release) {
  return kReleaseTexts[static_cast<size_t>(release)];
}

std::string calm_schema_url(CalmRelease release) {
  return fmt::format("https://calm.finos.org/release/{}/meta/calm.json", calm_release_text(release));
}

// The caller's text goes through util::echo before being placed in the message.
std::string unsupported_calm_release_message(std::string_view text) {
  return fmt::format("Unsupported CALM release '{}': expected 1.0, 1.1 or 1.2", util::echo(text));
}

std::string export_calm_standard(const graph::Graph& graph, CalmRelease release,
                                 const CalmExportOptions& options) {
  // The document is built in full and then written as pretty JSON, and the options' warnings are
  // not read.
  return util::write_json_pretty(StandardExport(graph, release, options).build());
}

}  // namespace kiv::interchange
