// The CALM import: reading the document, the two passes over the nodes and the pass over
// the relationships.
#include "interchange/calm_import.h"

#include <cstdint>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "graph/units/unit_registry.h"
#include "interchange/calm_reader.h"
#include "interchange/policy_expression_text.h"
#include "util/cancellation.h"
#include "util/echo.h"
#include "util/json_tree.h"

namespace kiv::interchange {
namespace {

using util::Json;
using Status = std::expected<void, std::string>;

const Json* metadata_member(const CalmNode& node, std::string_view key) {
  auto found = node.metadata.find(key);
  // Returns a pointer into the node's metadata, valid only as long as the node. It is null when
  // the key is absent.
  return found == node.metadata.end() ? nullptr : &*found;
}

const std::string* metadata_string(const CalmNode& node, std::string_view key) {
  const Json* value = metadata_member(node, key);
  // A value of the wrong type is treated the same as a missing one, so callers see only strings or
  // null.
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

void copy_attributes(const CalmNode& node, graph::AttributeMap& attributes) {
  const Json* copied = metadata_member(node, "kiv:attributes");
  // A missing or non-object "kiv:attributes" leaves the attributes as they are. Otherwise each
  // member is set in turn.
  if (copied == nullptr || !copied->is_object()) return;
  for (const auto& [key, value] : copied->get_ref<const Json::object_t&>()) {
    graph::set_attribute(attributes, key, value);
  }
}

std::string namespace_of(const CalmNode& node) {
  // A node without a namespace is placed in the graph's default namespace.
  return node.namespace_name.value_or(std::string(graph::kDefaultNamespace));
}

// Accepts only integers within the int32 range. Unsigned values are tested first, because
// is_number_integer also holds for them. Inputs such as 3000000000, -3000000000, 2.5 or the string
// "5" all give an empty result, and the policy then keeps its default priority.
std::optional<int32_t> as_priority(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(number);
    }
  }
  return std::nullopt;
}

// Holds the graph under construction and the map from document unique-id to the new graph id. run
// makes three passes: non-instance nodes, then instance nodes, then relationships. The first
// failing step stops the run and returns its message.
class CalmImport {
 public:
  Status run(const CalmModel& model) {
    for (const CalmNode& node : model.nodes) {
      util::poll_cancellation();
      if (auto done = import_node(node); !done) return done;
    }
    // Instances refer to entities and resources through lookup, so they wait for the first pass to
    // map every other node, whatever order the document lists them in.
    for (const CalmNode& node : model.nodes) {
      util::poll_cancellation();
      if (node.node_type != CalmNodeType::Instance) continue;
      if (auto done = import_instance(node); !done) return done;
    }
    // Relationships come last because their parties, and a flow's resource, must already be in
    // ids_.
    for (const CalmRelationship& relationship : model.relationships) {
      util::poll_cancellation();
      if (auto done = import_relationship(relationship); !done) return done;
    }
    return {};
  }

  // Moves the graph out of the importer. It is meant to be called once, after run succeeds.
  graph::Graph take_graph() { return std::move(graph_); }

 private:
  Status import_node(const CalmNode& node) {
    // Location nodes are imported as entities, the same as Actor nodes. Instance nodes are
    // deferred to the second pass. The final return covers enum values that none of these cases
    // list.
    switch (node.node_type) {
      case CalmNodeType::Actor:
      case CalmNodeType::Location:
        return import_entity(node);
      case CalmNodeType::Resource:
        return import_resource(node);
      case CalmNodeType::Instance:
        return {};
      case CalmNodeType::Constraint:
        return import_constraint(node);
    }
    return {};
  }

  Status import_entity(const CalmNode& node) {
    // The entity takes its id from make, not from the node's unique_id. insert records the link
    // between the two in ids_.
    graph::Entity entity = graph::Entity::make(node.name, namespace_of(node));
    copy_attributes(node, entity.attributes);
    const graph::ConceptId id = entity.id;
    return insert(node, id, graph_.add_entity(std::move(entity)));
  }

  Status import_resource(const CalmNode& node) {
    const std::string* symbol = metadata_string(node, "kiv:unit");
    auto unit = graph::UnitRegistry::global().read([&](const graph::UnitTable& table) {
      // A missing or non-string "kiv:unit" falls back to the symbol "units". The lookup runs
      // inside the registry's read access, and a failure of that access is reported as a failed
      // lock.
      return table.unit_from_symbol(symbol != nullptr ? std::string_view(*symbol) : "units");
    });
    if (!unit) return std::unexpected("Failed to lock unit registry: " + unit.error().message);
    graph::Resource resource = graph::Resource::make(node.name, std::move(*unit), namespace_of(node));
    copy_attributes(node, resource.attributes);
    const graph::ConceptId id = resource.id;
    return insert(node, id, graph_.add_resource(std::move(resource)));
  }

  Status import_constraint(const CalmNode& node) {
    const Json* primitive = metadata_member(node, "kiv:primitive");
    // With a string primitive, "Pattern" becomes a pattern, "Policy" becomes a policy, and
    // anything else is skipped without error. A node with no string primitive falls through to be
    // imported as a policy.
    if (primitive != nullptr && primitive->is_string()) {
      const auto& kind = primitive->get_ref<const std::string&>();
      if (kind == "Pattern") return import_pattern(node);
      if (kind != "Policy") return {};  // metrics and unknown kinds are not restored
    }
    return import_policy(node);
  }

  Status import_pattern(const CalmNode& node) {
    const std::string* regex = metadata_string(node, "kiv:regex");
    if (regex == nullptr) return std::unexpected(std::string("Missing kiv:regex for Pattern node"));
    auto pattern = graph::Pattern::make(node.name, namespace_of(node), *regex);
    // A regex that Pattern::make rejects fails the whole import, not just this node.
    if (!pattern) return std::unexpected("Invalid pattern regex: " + pattern.error().message);
    const graph::ConceptId id = pattern->id;
    return insert(node, id, graph_.add_pattern(std::move(*pattern)));
  }

  // Only the expression is required. Priority, modality and kind each keep the defaults from make
  // when they are missing, of the wrong type, out of range or an unknown name.
  Status import_policy(const CalmNode& node) {
    const std::string* text = metadata_string(node, "kiv:expression");
    if (text == nullptr) return std::unexpected(std::string("Missing kiv:expression for constraint node"));
    auto expression = parse_policy_expression(*text);
    if (!expression)
      return std::unexpected("Failed to parse policy expression: " + expression.error().to_string());
    policy::Policy policy = policy::Policy::make(node.name, namespace_of(node), std::move(*expression));
    if (const Json* priority = metadata_member(node, "kiv:priority")) {
      if (auto value = as_priority(*priority)) policy.priority = *value;
    }
    if (const std::string* modality = metadata_string(node, "kiv:modality")) {
      if (auto value = policy::modality_from_name(*modality)) policy.modality = *value;
    }
    if (const std::string* kind = metadata_string(node, "kiv:kind")) {
      if (auto value = policy::policy_kind_from_name(*kind)) policy.kind = *value;
    }
    const graph::ConceptId id = policy.id;
    return insert(node, id, graph_.add_policy(std::move(policy)));
  }

  Status import_instance(const CalmNode& node) {
    const std::string* entity_text = metadata_string(node, "kiv:entity_id");
    if (entity_text == nullptr)
      return std::unexpected(std::string("Missing kiv:entity_id in instance metadata"));
    const std::string* resource_text = metadata_string(node, "kiv:resource_id");
    if (resource_text == nullptr) {
      return std::unexpected(std::string("Missing kiv:resource_id in instance metadata"));
    }
    // Both ids must be strings and must name nodes mapped earlier. The entity is checked first, so
    // its error is the one reported when both are unknown.
    auto entity_id = lookup(*entity_text, "Unknown entity ID: ");
    if (!entity_id) return std::unexpected(entity_id.error());
    auto resource_id = lookup(*resource_text, "Unknown resource ID: ");
    if (!resource_id) return std::unexpected(resource_id.error());
    graph::ResourceInstance instance =
        graph::ResourceInstance::make(*resource_id, *entity_id, namespace_of(node));
    copy_attributes(node, instance.attributes);
    const graph::ConceptId id = instance.id;
    return insert(node, id, graph_.add_instance(std::move(instance)));
  }

  Status import_relationship(const CalmRelationship& relationship) {
    // Flow-shaped types become flows, "association" becomes an association, and "ownership" is
    // rejected. Any other string type is ignored, including types that steering gave to flows on
    // export.
    if (const auto* flow = std::get_if<FlowRelationshipType>(&relationship.relationship_type)) {
      return import_flow(*flow, relationship.parties);
    }
    const auto& type = std::get<std::string>(relationship.relationship_type);
    if (type == "ownership") {
      return std::unexpected(
          std::string("Ownership relationships should be modeled as Instances, not Simple relationships"));
    }
    if (type == "association") return import_association(relationship.parties);
    return {};
  }

  Status import_association(const Parties& parties) {
    // Only source/destination parties are accepted for an association.
    const auto* ends = std::get_if<SourceDestinationParties>(&parties);
    if (ends == nullptr) {
      return std::unexpected(std::string("Association relationship must have source/destination parties"));
    }
    auto owner = lookup(ends->source, "Unknown source ID: ");
    if (!owner) return std::unexpected(owner.error());
    // The owner's "associations" attribute, restored from the node, may already hold this
    // association (the export writes both); appending it again would grow the list on
    // every round trip. The attribute may also name a target that is no node of the
    // document (the export writes a relationship for every element); such a relationship
    // adds nothing the attribute does not hold.
    auto owned = lookup(ends->destination, "Unknown destination ID: ");
    if (!owned) {
      // An unknown destination is still accepted when the owner's restored attribute already lists
      // it as an "association" target. Otherwise it fails with the unknown-destination message.
      if (holds_association(*owner, ends->destination)) return {};
      return std::unexpected(owned.error());
    }
    if (holds_association(*owner, owned->to_string())) return {};
    return as_status(graph_.add_association(*owner, *owned, "association"));
  }

  bool holds_association(const graph::ConceptId& owner, const std::string& target) const {
    const graph::Entity* entity = graph_.get_entity(owner);
    if (entity == nullptr) return false;
    const Json* associations = graph::find_attribute(entity->attributes, "associations");
    if (associations == nullptr || !associations->is_array()) return false;
    // Only an element equal to exactly these two members counts. An element with another type, or
    // with extra members, does not match.
    const Json wanted = {{"target", target}, {"type", "association"}};
    for (const Json& element : *associations) {
      if (util::json_equal(element, wanted)) return true;
    }
    return false;
  }

  Status import_flow(const FlowRelationshipType& flow, const Parties& parties) {
    const auto* ends = std::get_if<SourceDestinationParties>(&parties);
    if (ends == nullptr) {
      return std::unexpected(std::string("Flow relationship must have source/destination parties"));
    }
    // The lookups run in the order source, destination, resource, so the first unknown id is the
    // one reported. The quantity is parsed only after all three ids resolve.
    auto source = lookup(ends->source, "Unknown source ID: ");
    if (!source) return std::unexpected(source.error());
    auto destination = lookup(ends->destination, "Unknown destination ID: ");
    if (!destination) return std::unexpected(destination.error());
    auto resource = lookup(flow.resource, "Unknown resource ID: ");
    if (!resource) return std::unexpected(resource.error());
    // The quantity text must parse as a decimal. For example, "abc" fails, and the message carries
    // the echoed text and the parser's reason.
    auto quantity = util::Decimal::parse(flow.quantity);
    if (!quantity) {
      return std::unexpected(
          fmt::format("Invalid quantity '{}': {}", util::echo(flow.quantity), quantity.error().message));
    }
    return as_status(graph_.add_flow(graph::Flow::make(*resource, *source, *destination, *quantity)));
  }

  std::expected<graph::ConceptId, std::string> lookup(const std::string& text,
                                                      std::string_view unknown) const {
    auto found = ids_.find(text);
    // The message is the caller's prefix followed by util::echoed of the text that was not found.
    if (found == ids_.end()) return std::unexpected(std::string(unknown) + util::echoed(text));
    return found->second;
  }

  // Maps the node once its primitive is in the graph.
  Status insert(const CalmNode& node, const graph::ConceptId& id, const graph::GraphResult& added) {
    // The node is mapped only after the graph accepts the record, so a failed add leaves no entry
    // in ids_.
    if (!added) return std::unexpected(added.error().message);
    // A repeated unique_id remaps to the newest record, and later references to that id resolve to
    // it.
    ids_.insert_or_assign(node.unique_id, id);
    return {};
  }

  static Status as_status(const graph::GraphResult& added) {
    if (!added) return std::unexpected(added.error().message);
    return {};
  }

  graph::Graph graph_;
  // Keyed by each node's unique_id text in the document, and filled only by insert.
  std::unordered_map<std::string, graph::ConceptId> ids_;
};

}  // namespace

std::expected<graph::Graph, std::string> import_calm_model(const CalmModel& model) {
  // Uses a fresh importer for each call. On failure the partly built graph is dropped and only the
  // message is returned.
  CalmImport import;
  if (auto done = import.run(model); !done) return std::unexpected(std::move(done).error());
  return import.take_graph();
}

std::expected<graph::Graph, CalmImportError> import_calm(std::string_view json_text) {
  // Each of the three stages has its own error kind. Text that is not JSON gives InvalidJson. A
  // JSON tree that is not a CALM model, or a model that cannot be imported, gives Import, and only
  // the model-reading message gets a prefix.
  auto tree = util::JsonTree::parse(json_text);
  if (!tree)
    return std::unexpected(CalmImportError{CalmImportError::Kind::InvalidJson, tree.error().message});
  auto model = read_calm_model(*tree);
  if (!model) {
    return std::unexpected(CalmImportError{CalmImportError::Kind::Import,
                                           "Failed to parse CALM model: " + model.error().message});
  }
  auto graph = import_calm_model(*model);
  if (!graph)
    return std::unexpected(CalmImportError{CalmImportError::Kind::Import, std::move(graph).error()});
  return std::move(*graph);
}

}  // namespace kiv::interchange
