// Reading a CALM architecture, standard or written by the standard export, into a graph
// (see calm_standard.h). The records are gathered first and put into the graph once all
// of them have been read: associations from relationships land in the entities before
// those enter the graph, and a document that fails leaves nothing behind.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interchange/calm_kiv_records.h"
#include "interchange/calm_standard.h"
#include "interchange/calm_standard_terms.h"
#include "util/status_macros.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::interchange {
namespace {

using util::Json;
using Status = std::expected<void, std::string>;

// Relationship-type keys that become associations, tried in this order; a type holding several is
// read only by the first found.
constexpr std::string_view kFormKeys[] = {"connects", "interacts", "composed-of", "deployed-in"};

// Returns nullptr both for a missing key and for a non-object, so callers can probe any JSON value
// without checking its type first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// True only for a text "kiv:primitive" equal to primitive; absent metadata, a missing member or a
// non-text value give false.
bool says_primitive(const Json* metadata, std::string_view primitive) {
  if (metadata == nullptr) return false;
  const Json* value = member(*metadata, "kiv:primitive");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == primitive;
}

// Place texts open error messages so each message names the record it came from.
std::string node_place(std::string_view unique_id) {
  return fmt::format("Node '{}'", util::echo(unique_id));
}

std::string relationship_place(std::string_view unique_id) {
  return fmt::format("Relationship '{}'", util::echo(unique_id));
}

// The array under `key` of a document or metadata object; absent reads as empty.
RecordRead<const Json::array_t*> optional_array(const Json& object, std::string_view key,
                                                std::string_view place) {
  // An absent key points at this shared empty array, so callers loop over the result either way;
  // place is put straight before the key, so callers pass "" or "metadata ".
  static const Json::array_t kEmpty;
  const Json* value = member(object, key);
  if (value == nullptr) return &kEmpty;
  if (!value->is_array()) return std::unexpected(fmt::format("{}`{}` is not an array", place, key));
  return &value->get_ref<const Json::array_t&>();
}

class ArchitectureImport {
 public:
  // All nodes are read before any relationship, so a relationship may name a node that comes after
  // it in the document.
  Status run(const Json& document) {
    if (!document.is_object()) return std::unexpected(std::string("A CALM architecture is a JSON object"));
    static const Json kNoMetadata = Json::object();
    const Json* metadata = member(document, "metadata");
    // A missing or non-object "metadata" reads as an empty object, so every kiv: array is absent
    // and restores nothing.
    const Json& kiv = metadata != nullptr && metadata->is_object() ? *metadata : kNoMetadata;
    KIV_ASSIGN_OR_RETURN(const Json::array_t* nodes, optional_array(document, "nodes", ""));
    for (size_t position = 0; position < nodes->size(); ++position) {
      // Cancellation is checked once per record here and in each later loop.
      util::poll_cancellation();
      KIV_RETURN_IF_ERROR(read_node((*nodes)[position], position));
    }
    KIV_ASSIGN_OR_RETURN(const Json::array_t* relationships, optional_array(document, "relationships", ""));
    for (size_t position = 0; position < relationships->size(); ++position) {
      util::poll_cancellation();
      KIV_RETURN_IF_ERROR(read_relationship((*relationships)[position], position));
    }
    // The two passes above only gather pending entities and flows; fill_graph is the first step
    // that touches graph_.
    return fill_graph(kiv);
  }

  // Meant for use after a successful run; graph_ is left moved-from.
  graph::Graph take_graph() { return std::move(graph_); }

 private:
  // read_association_form skips exported relationships only between restored entities, so the flag
  // travels with each entity.
  struct PendingEntity {
    graph::Entity entity;
    bool restored = false;  // from "kiv:" members, so its associations are all there
  };

  // position is the index in the nodes array and is used in messages until a unique-id is known.
  Status read_node(const Json& node, size_t position) {
    if (!node.is_object()) return std::unexpected(fmt::format("Node {} is not an object", position));
    const Json* unique_id = member(node, "unique-id");
    if (unique_id == nullptr || !unique_id->is_string()) {
      return std::unexpected(fmt::format("Node {} has no `unique-id` text", position));
    }
    const std::string& uid = unique_id->get_ref<const std::string&>();
    // A unique-id maps to one entity index, so a second node with the same id is an error rather
    // than a replacement.
    if (node_positions_.contains(uid)) return std::unexpected(node_place(uid) + " appears twice");
    const Json* metadata = member(node, "metadata");
    PendingEntity pending;
    // Only metadata with kiv:primitive "Entity" rebuilds the entity from kiv: members; any other
    // node, including one with no metadata, becomes a plain CALM entity.
    if (says_primitive(metadata, "Entity")) {
      KIV_ASSIGN_OR_RETURN(pending.entity, restored_entity(node, uid, *metadata));
      pending.restored = true;
    } else {
      pending.entity = calm_entity(node, uid);
    }
    // entity_ids_ holds every id taken so far, so calm_entity can steer a later node away from a
    // clash.
    entity_ids_.insert(pending.entity.id);
    node_positions_.emplace(uid, entities_.size());
    entities_.push_back(std::move(pending));
    return {};
  }

  RecordRead<graph::Entity> restored_entity(const Json& node, const std::string& uid,
                                            const Json& metadata) const {
    const std::string place = node_place(uid);
    // Field errors from metadata are prefixed with the node place and " metadata".
    const RecordFields fields(metadata, place + " metadata");
    const Json* name = member(node, "name");
    // Unlike calm_entity, a restored entity needs a text name and does not fall back to the
    // unique-id.
    if (name == nullptr || !name->is_string()) return std::unexpected(place + " has no `name` text");
    graph::Entity entity;
    entity.name = name->get<std::string>();
    KIV_ASSIGN_OR_RETURN(std::optional<std::string> namespace_name, fields.optional_text("kiv:namespace"));
    // A missing kiv:namespace means graph::kDefaultNamespace.
    entity.namespace_name = namespace_name.value_or(std::string(graph::kDefaultNamespace));
    KIV_ASSIGN_OR_RETURN(std::optional<graph::ConceptId> id, fields.optional_id("kiv:id"));
    // Without kiv:id, the unique-id must parse as a UUID and becomes the id; a non-UUID unique-id
    // with no kiv:id fails the whole import.
    if (!id) {
      auto parsed = util::Uuid::parse(uid);
      if (!parsed)
        return std::unexpected(fmt::format("{}: `unique-id` is not a UUID and there is no `kiv:id`", place));
      id = *parsed;
    }
    entity.id = *id;
    KIV_ASSIGN_OR_RETURN(entity.attributes, fields.members("kiv:attributes"));
    KIV_ASSIGN_OR_RETURN(std::optional<std::string> version, fields.optional_text("kiv:entity_version"));
    if (version) {
      auto parsed = graph::SemanticVersion::parse(*version);
      // A bad version fails with the parser's own message after the place; for example, "1.2"
      // brings the major.minor.patch format message.
      if (!parsed)
        return std::unexpected(fmt::format("{}: `kiv:entity_version`: {}", place, parsed.error().message));
      entity.version = *parsed;
    }
    KIV_ASSIGN_OR_RETURN(entity.replaces, fields.optional_text("kiv:replaces"));
    KIV_ASSIGN_OR_RETURN(entity.changes, fields.texts("kiv:changes"));
    return entity;
  }

  // A node as CALM wrote it: every member but a text name is an attribute.
  graph::Entity calm_entity(const Json& node, const std::string& uid) const {
    const Json* name = member(node, "name");
    // A text name names the entity and is left out of attributes; otherwise the unique-id names it
    // and any non-text name member stays an attribute.
    const bool named = name != nullptr && name->is_string();
    graph::Entity entity = graph::Entity::make(named ? name->get<std::string>() : uid);
    // read_node has already checked that node is an object, so the object reference is valid.
    for (const auto& [key, value] : node.get_ref<const Json::object_t&>()) {
      // Every other member, unique-id and metadata included, is kept as an attribute.
      if (!(named && key == "name")) entity.attributes.insert_or_assign(key, value);
    }
    // On a clash with an id already taken, the id is derived from "calm:" plus the unique-id, then
    // from "calm:<uid>#2", "#3" and so on until unused; a node with unique-id "a" tries "calm:a"
    // first.
    if (entity_ids_.contains(entity.id)) {
      const std::string base = "calm:" + uid;
      entity.id = graph::concept_id(entity.namespace_name, base);
      for (size_t suffix = 2; entity_ids_.contains(entity.id); ++suffix) {
        entity.id = graph::concept_id(entity.namespace_name, fmt::format("{}#{}", base, suffix));
      }
    }
    return entity;
  }

  Status read_relationship(const Json& relationship, size_t position) {
    if (!relationship.is_object())
      return std::unexpected(fmt::format("Relationship {} is not an object", position));
    const Json* unique_id = member(relationship, "unique-id");
    if (unique_id == nullptr || !unique_id->is_string()) {
      return std::unexpected(fmt::format("Relationship {} has no `unique-id` text", position));
    }
    const std::string& uid = unique_id->get_ref<const std::string&>();
    const std::string place = relationship_place(uid);
    const Json* type = member(relationship, "relationship-type");
    if (type == nullptr || !type->is_object())
      return std::unexpected(place + " has no `relationship-type` object");
    const Json* metadata = member(relationship, "metadata");
    // A relationship marked Flow becomes a Flow and no association. It is tested before the form
    // keys so its connects is not also read as an association.
    if (says_primitive(metadata, "Flow")) return read_flow(uid, *type, *metadata);
    for (std::string_view key : kFormKeys) {
      if (const Json* form = member(*type, key)) {
        // The first form key present decides; the association counts as exported when metadata
        // says "Association".
        return read_association_form(relationship, place, *relationship_form_from_text(key), *form,
                                     says_primitive(metadata, "Association"));
      }
    }
    if (member(*type, "options") != nullptr) return {};  // choices between alternatives: no counterpart
    return std::unexpected(
        place + ": `relationship-type` is none of connects, interacts, composed-of, deployed-in and options");
  }

  RecordRead<size_t> node_position(const std::string& place, const std::string& unique_id) const {
    auto found = node_positions_.find(unique_id);
    // Positions come from the whole node array, so a name missing here is absent from the
    // document.
    if (found == node_positions_.end()) {
      return std::unexpected(
          fmt::format("{} names node '{}', which is not in the document", place, util::echo(unique_id)));
    }
    return found->second;
  }

  // The node of one end of a "connects" relationship.
  RecordRead<size_t> connected_node(const std::string& place, const Json& connects,
                                    std::string_view end) const {
    const RecordFields ends(connects, place + " `connects`");
    const Json* value = ends.find(end);
    // Each end must be present and carry a text "node" member holding a unique-id.
    if (value == nullptr) return std::unexpected(ends.missing(end));
    const RecordFields fields(*value, fmt::format("{} `connects` `{}`", place, end));
    KIV_ASSIGN_OR_RETURN(std::string node, fields.text("node"));
    return node_position(place, node);
  }

  Status read_flow(const std::string& uid, const Json& type, const Json& metadata) {
    const std::string place = relationship_place(uid);
    const Json* connects = member(type, "connects");
    // A Flow must use the connects form; any other form fails.
    if (connects == nullptr) return std::unexpected(place + ": a flow is a `connects` relationship");
    const RecordFields fields(metadata, place + " metadata");
    // Source and destination are read before the resource and quantity, so an end naming an
    // unknown node is reported first.
    KIV_ASSIGN_OR_RETURN(size_t source, connected_node(place, *connects, "source"));
    KIV_ASSIGN_OR_RETURN(size_t destination, connected_node(place, *connects, "destination"));
    KIV_ASSIGN_OR_RETURN(graph::ConceptId resource, fields.id("kiv:resource"));
    KIV_ASSIGN_OR_RETURN(util::Decimal quantity, fields.decimal("kiv:quantity"));
    KIV_ASSIGN_OR_RETURN(std::optional<graph::ConceptId> id, fields.optional_id("kiv:id"));
    if (!id) {
      auto parsed = util::Uuid::parse(uid);
      if (!parsed)
        return std::unexpected(fmt::format("{}: `unique-id` is not a UUID and there is no `kiv:id`", place));
      id = *parsed;
    }
    // Entity ids are copied now, while entities_ still holds them and after any renaming in
    // calm_entity; fill_graph later moves the entities away.
    graph::Flow flow{*id, resource, entities_[source].entity.id, entities_[destination].entity.id, quantity,
                     {},  {}};
    KIV_ASSIGN_OR_RETURN(std::optional<std::string> namespace_name, fields.optional_text("kiv:namespace"));
    flow.namespace_name = namespace_name.value_or(std::string(graph::kDefaultNamespace));
    KIV_ASSIGN_OR_RETURN(flow.attributes, fields.members("kiv:attributes"));
    flows_.push_back(std::move(flow));
    return {};
  }

  // The (owner, target) node pairs a relationship of this form joins.
  RecordRead<std::vector<std::pair<size_t, size_t>>> joined_pairs(const std::string& place,
                                                                  CalmRelationshipForm form,
                                                                  const Json& value) const {
    std::vector<std::pair<size_t, size_t>> pairs;
    // connects yields exactly one pair, with source as owner and destination as target.
    if (form == CalmRelationshipForm::Connects) {
      KIV_ASSIGN_OR_RETURN(size_t source, connected_node(place, value, "source"));
      KIV_ASSIGN_OR_RETURN(size_t destination, connected_node(place, value, "destination"));
      pairs.emplace_back(source, destination);
      return pairs;
    }
    // interacts names its head "actor"; composed-of and deployed-in name it "container".
    const std::string_view head_key = form == CalmRelationshipForm::Interacts ? "actor" : "container";
    const RecordFields fields(value, fmt::format("{} `{}`", place, relationship_form_text(form)));
    KIV_ASSIGN_OR_RETURN(std::string head_id, fields.text(head_key));
    KIV_ASSIGN_OR_RETURN(size_t head, node_position(place, head_id));
    KIV_ASSIGN_OR_RETURN(std::vector<std::string> node_ids, fields.texts("nodes"));
    for (const std::string& node_id : node_ids) {
      KIV_ASSIGN_OR_RETURN(size_t node, node_position(place, node_id));
      // deployed-in reverses the pair. For container C with nodes [A, B], composed-of gives (C,
      // A), (C, B) and deployed-in gives (A, C), (B, C); interacts works like composed-of.
      if (form == CalmRelationshipForm::DeployedIn) {
        pairs.emplace_back(node, head);
      } else {
        pairs.emplace_back(head, node);
      }
    }
    return pairs;
  }

  Status read_association_form(const Json& relationship, const std::string& place, CalmRelationshipForm form,
                               const Json& value, bool exported) {
    KIV_ASSIGN_OR_RETURN(auto pairs, joined_pairs(place, form, value));
    // The export wrote this relationship from an association that the restored owner's
    // attributes hold already.
    if (exported && std::ranges::all_of(pairs, [&](const auto& pair) {
          return entities_[pair.first].restored && entities_[pair.second].restored;
        })) {
      return {};
    }
    Json association = Json::object();
    // The association copies every relationship member except relationship-type, unique-id and
    // metadata included.
    for (const auto& [key, member_value] : relationship.get_ref<const Json::object_t&>()) {
      if (key != "relationship-type") association[key] = member_value;
    }
    association["type"] = relationship_form_text(form);
    // For connects, each end's interfaces, when present, are kept as "source-interfaces" or
    // "destination-interfaces".
    if (form == CalmRelationshipForm::Connects) {
      for (std::string_view end : {"source", "destination"}) {
        const Json* node_end = member(value, end);
        const Json* interfaces = node_end != nullptr ? member(*node_end, "interfaces") : nullptr;
        if (interfaces != nullptr) association[fmt::format("{}-interfaces", end)] = *interfaces;
      }
    }
    // One association object serves every pair: only target changes, and push_back stores a copy,
    // so each owner keeps its own target.
    for (const auto& [owner, target] : pairs) {
      association["target"] = entities_[target].entity.id.to_string();
      append_association(entities_[owner].entity, association);
    }
    return {};
  }

  // As Graph::add_association: an "associations" attribute that is not an array is replaced.
  static void append_association(graph::Entity& owner, const Json& association) {
    // Indexing creates an absent member, which then starts as a new array.
    Json& list = owner.attributes["associations"];
    if (!list.is_array()) list = Json::array();
    list.push_back(association);
  }

  template <class Record, class Add>
  Status restore(const Json& metadata, std::string_view key, Add add) {
    KIV_ASSIGN_OR_RETURN(const Json::array_t* values, optional_array(metadata, key, "metadata "));
    for (size_t position = 0; position < values->size(); ++position) {
      util::poll_cancellation();
      KIV_ASSIGN_OR_RETURN(Record record,
                           from_record<Record>((*values)[position], fmt::format("{}[{}]", key, position)));
      KIV_RETURN_IF_ERROR(add(std::move(record)));
    }
    return {};
  }

  static Status added(const graph::GraphResult& result) {
    // Only the message of a graph error survives into the import error.
    if (!result) return std::unexpected(result.error().message);
    return {};
  }

  // Records enter in a fixed order: declared dimensions and units, entities, resources, flows,
  // resource instances, roles, relations, entity instances, patterns, policies, metrics, mappings,
  // projections, then concept changes. Flows go in after kiv:resources, so a flow whose resource
  // was exported there finds it already added.
  Status fill_graph(const Json& metadata) {
    KIV_RETURN_IF_ERROR(
        restore<graph::Dimension>(metadata, "kiv:dimensions", [&](graph::Dimension dimension) {
          // Declared dimensions and units are only recorded and cannot fail, so their callbacks
          // return success.
          graph_.record_declared_dimension(dimension);
          return Status{};
        }));
    KIV_RETURN_IF_ERROR(restore<graph::Unit>(metadata, "kiv:units", [&](graph::Unit unit) {
      graph_.record_declared_unit(unit);
      return Status{};
    }));
    for (PendingEntity& pending : entities_) {
      util::poll_cancellation();
      // Entities are moved into the graph in node order; flows already hold their ids, so nothing
      // reads entities_ afterwards.
      KIV_RETURN_IF_ERROR(added(graph_.add_entity(std::move(pending.entity))));
    }
    KIV_RETURN_IF_ERROR(restore<graph::Resource>(metadata, "kiv:resources", [&](graph::Resource record) {
      return added(graph_.add_resource(std::move(record)));
    }));
    for (graph::Flow& flow : flows_) {
      util::poll_cancellation();
      KIV_RETURN_IF_ERROR(added(graph_.add_flow(std::move(flow))));
    }
    KIV_RETURN_IF_ERROR(restore<graph::ResourceInstance>(
        metadata, "kiv:resource_instances",
        [&](auto record) { return added(graph_.add_instance(std::move(record))); }));
    KIV_RETURN_IF_ERROR(restore<graph::Role>(metadata, "kiv:roles", [&](graph::Role record) {
      return added(graph_.add_role(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<graph::Relation>(metadata, "kiv:relations", [&](graph::Relation record) {
      return added(graph_.add_relation(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<graph::Instance>(
        metadata, "kiv:entity_instances",
        [&](graph::Instance record) { return added(graph_.add_entity_instance(std::move(record))); }));
    KIV_RETURN_IF_ERROR(restore<graph::Pattern>(metadata, "kiv:patterns", [&](graph::Pattern record) {
      return added(graph_.add_pattern(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<policy::Policy>(metadata, "kiv:policies", [&](policy::Policy record) {
      return added(graph_.add_policy(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<graph::Metric>(metadata, "kiv:metrics", [&](graph::Metric record) {
      return added(graph_.add_metric(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<graph::Mapping>(metadata, "kiv:mappings", [&](graph::Mapping record) {
      return added(graph_.add_mapping(std::move(record)));
    }));
    KIV_RETURN_IF_ERROR(restore<graph::Projection>(
        metadata, "kiv:projections",
        [&](graph::Projection record) { return added(graph_.add_projection(std::move(record))); }));
    return restore<graph::ConceptChange>(metadata, "kiv:concept_changes", [&](graph::ConceptChange record) {
      return added(graph_.add_concept_change(std::move(record)));
    });
  }

  // Entities in node order; read_association_form appends to their attributes until fill_graph
  // moves them into graph_.
  std::vector<PendingEntity> entities_;
  std::unordered_map<std::string, size_t> node_positions_;
  // Ids of every pending entity, restored or plain, used for clash checks.
  std::unordered_set<graph::ConceptId, graph::ConceptIdHash> entity_ids_;
  // Flows gathered from relationships, added after kiv:resources.
  std::vector<graph::Flow> flows_;
  graph::Graph graph_;
};

}  // namespace

std::expected<graph::Graph, CalmImportError> import_calm_architecture(std::string_view json_text) {
  // Syntax errors are InvalidJson; every failure from the import itself is Kind::Import with its
  // message.
  auto document = util::parse_json(json_text);
  if (!document)
    return std::unexpected(CalmImportError{CalmImportError::Kind::InvalidJson, document.error().message});
  // A fresh import object per call, so no pending records carry over between documents.
  ArchitectureImport import;
  if (auto done = import.run(*document); !done) {
    return std::unexpected(CalmImportError{CalmImportError::Kind::Import, std::move(done).error()});
  }
  return import.take_graph();
}

}  // namespace kiv::interchange
