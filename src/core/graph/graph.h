// The Graph: the in-memory store of a model's primitives, one insertion-ordered
// collection per kind, keyed by concept id. Insertions check identity and referential
// integrity and leave the graph unchanged when they fail; nothing is ever removed.
//
// Accessors per collection: add_{kind}, get_{kind} (a pointer to the stored record, or
// null; it stays valid for the life of the graph), has_{kind}, all_{plural} (the records
// in insertion order) and {kind}_count. "instance" is a ResourceInstance; entity
// instances (Instance records) are "entity_instance".
//
// Name lookups and flows by endpoint are served by chain indexes, so they cost time in
// proportion to their answer, not to the size of the graph.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/chain_index.h"
#include "graph/concept_id.h"
#include "graph/graph_error.h"
#include "graph/ordered_collection.h"
#include "graph/primitives/concept_change.h"
#include "graph/primitives/entity.h"
#include "graph/primitives/flow.h"
#include "graph/primitives/instance.h"
#include "graph/primitives/mapping.h"
#include "graph/primitives/metric.h"
#include "graph/primitives/pattern.h"
#include "graph/primitives/projection.h"
#include "graph/primitives/relation.h"
#include "graph/primitives/resource.h"
#include "graph/primitives/resource_instance.h"
#include "graph/primitives/role.h"
#include "graph/units/unit.h"
#include "policy/policy.h"

// The read accessors of the collection `plural_` of `Type` (see the top of this file).
#define KIV_GRAPH_COLLECTION_ACCESSORS(Type, singular, plural) \
 public:                                                       \
  const Type* get_##singular(const ConceptId& id) const {      \
    return plural##_.find(id);                                 \
  }                                                            \
  bool has_##singular(const ConceptId& id) const {             \
    return plural##_.contains(id);                             \
  }                                                            \
  const OrderedCollection<Type>& all_##plural() const {        \
    return plural##_;                                          \
  }                                                            \
  size_t singular##_count() const {                            \
    return plural##_.size();                                   \
  }                                                            \
                                                               \
 private:                                                      \
  OrderedCollection<Type> plural##_;

// A collection whose only insertion check is a new id, failing with
// "{label} with ID {id} already exists"; declares add_{singular} and the read accessors.
#define KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(Type, singular, plural, label) \
 public:                                                                    \
  GraphResult add_##singular(Type value) {                                  \
    return add_with_new_id(plural##_, std::move(value), label);             \
  }                                                                         \
  KIV_GRAPH_COLLECTION_ACCESSORS(Type, singular, plural)

namespace kiv::graph {

class Graph {
 public:
  Graph() = default;

  // "Entity with ID {id} already exists".
  GraphResult add_entity(Entity entity);
  // "Role with ID {id} already exists".
  GraphResult add_role(Role role);
  // "Resource with ID {id} already exists".
  GraphResult add_resource(Resource resource);
  // "Flow with ID {id} already exists", "Source entity not found", "Target entity not
  // found", "Resource not found", checked in this order.
  GraphResult add_flow(Flow flow);
  // The same for a caller that took the flow's ends and resource from this graph (lowering
  // resolves them through its symbol tables): only the id is checked.
  GraphResult add_flow_of_known_ends(Flow flow);
  // "Instance with ID {id} already exists", "Entity not found", "Resource not found".
  GraphResult add_instance(ResourceInstance instance);
  // "Entity instance '{name}' already exists" (a duplicate id, or the name taken in any
  // namespace), then "Entity '{entity_type}' not found in namespace '{namespace}'".
  GraphResult add_entity_instance(Instance instance);
  // "Pattern with ID {id} already exists", then
  // "Pattern '{name}' already declared in namespace '{namespace}'".
  GraphResult add_pattern(Pattern pattern);
  // "Policy with ID {id} already exists", then
  // "Policy '{name}' already declared in namespace '{namespace}'": CALM import derives a
  // policy's id from its namespace and name, so two such policies could not be read back.
  GraphResult add_policy(policy::Policy policy);

  // Appends {"target": owned id text, "type": rel_type} to the owner entity's
  // "associations" attribute (an array; any other value there is replaced). Errors:
  // "Source entity not found", "Destination entity not found".
  GraphResult add_association(const ConceptId& owner, const ConceptId& owned, std::string_view rel_type);

  KIV_GRAPH_COLLECTION_ACCESSORS(Entity, entity, entities)
  KIV_GRAPH_COLLECTION_ACCESSORS(Role, role, roles)
  KIV_GRAPH_COLLECTION_ACCESSORS(Resource, resource, resources)
  KIV_GRAPH_COLLECTION_ACCESSORS(Flow, flow, flows)
  KIV_GRAPH_COLLECTION_ACCESSORS(ResourceInstance, instance, instances)
  KIV_GRAPH_COLLECTION_ACCESSORS(Instance, entity_instance, entity_instances)
  KIV_GRAPH_COLLECTION_ACCESSORS(Pattern, pattern, patterns)
  KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(Relation, relation, relations, "Relation")
  KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(ConceptChange, concept_change, concept_changes, "ConceptChange")
  KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(Mapping, mapping, mappings, "Mapping")
  KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(Projection, projection, projections, "Projection")
  KIV_GRAPH_COLLECTION_ACCESSORS(policy::Policy, policy, policies)
  KIV_GRAPH_COLLECTION_WITH_UNIQUE_IDS(Metric, metric, metrics, "Metric")

 public:
  // The id of the first record, in insertion order, whose name equals `name` exactly
  // (any namespace).
  std::optional<ConceptId> find_entity_by_name(std::string_view name) const;
  std::optional<ConceptId> find_role_by_name(std::string_view name) const;
  std::optional<ConceptId> find_resource_by_name(std::string_view name) const;
  // The first entity with this name in this namespace, or null.
  const Entity* find_entity_in_namespace(std::string_view name, std::string_view namespace_name) const;
  // Whether an entity instance of this name is present (in any namespace).
  bool has_entity_instance_named(std::string_view name) const;

  // Flows whose from_id (to_id) is `entity_id`, in insertion order; empty for an
  // unknown id.
  std::vector<const Flow*> flows_from(const ConceptId& entity_id) const;
  std::vector<const Flow*> flows_to(const ConceptId& entity_id) const;

  // Roles listed for each entity. Nothing in the system fills it yet, so it is empty.
  const std::unordered_map<ConceptId, std::vector<ConceptId>, ConceptIdHash>& entity_roles() const {
    return entity_roles_;
  }
  // Names of the present roles listed for the entity, in list order.
  std::vector<std::string> role_names_of(const ConceptId& entity_id) const;

  // How many records a caller is about to add, so the indexes are sized once (lowering
  // knows the counts from the syntax tree).
  struct Expected {
    size_t entities = 0;
    size_t resources = 0;
    size_t roles = 0;
    size_t flows = 0;
    size_t policies = 0;
  };
  void reserve(const Expected& expected);

  // The units and dimensions the model declared (lowering records them as it registers them
  // in the unit registry), each once, in declaration order.
  void record_declared_unit(const Unit& unit);
  void record_declared_dimension(const Dimension& dimension);
  const std::vector<Unit>& declared_units() const { return declared_units_; }
  const std::vector<Dimension>& declared_dimensions() const { return declared_dimensions_; }

  void set_evaluation_mode(bool use_three_valued_logic) { use_three_valued_logic_ = use_three_valued_logic; }
  bool use_three_valued_logic() const { return use_three_valued_logic_; }

 private:
  GraphResult insert_flow(Flow flow);

  template <class T>
  static GraphResult add_with_new_id(OrderedCollection<T>& collection, T value, std::string_view label);

  // Chains of positions by name, by (namespace, name), and of flows by endpoint.
  ChainIndex entity_names_;
  ChainIndex entity_places_;
  ChainIndex pattern_places_;
  ChainIndex role_names_;
  ChainIndex resource_names_;
  ChainIndex pattern_names_;
  ChainIndex policy_names_;
  ChainIndex policy_places_;
  ChainIndex entity_instance_names_;
  ChainIndex flows_by_source_;
  ChainIndex flows_by_target_;
  std::unordered_map<ConceptId, std::vector<ConceptId>, ConceptIdHash> entity_roles_;
  bool use_three_valued_logic_ = true;
  std::vector<Unit> declared_units_;
  std::vector<Dimension> declared_dimensions_;
};

// "{label} with ID {id} already exists".
GraphError duplicate_id_error(std::string_view label, const ConceptId& id);

template <class T>
GraphResult Graph::add_with_new_id(OrderedCollection<T>& collection, T value, std::string_view label) {
  if (collection.contains(value.id)) return std::unexpected(duplicate_id_error(label, value.id));
  collection.append(std::move(value));
  return {};
}

}  // namespace kiv::graph
