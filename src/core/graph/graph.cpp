// Insertions and queries of the Graph. Each insertion runs all of its checks before it
// touches anything; if memory runs out while it updates its indexes, the steps already
// made are undone, so a failed insertion never leaves a half-added record.
#include "graph/graph.h"

#include <algorithm>
#include <fmt/format.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "util/echo.h"

namespace kiv::graph {
namespace {

GraphResult fail(std::string message) {
  return std::unexpected(GraphError{std::move(message)});
}

// std::hash values need only agree within one process: the chain index stores hashes, never keys,
// and every lookup confirms a candidate by comparing the record itself.
uint64_t text_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}
uint64_t id_hash(const ConceptId& id) {
  return ConceptIdHash{}(id);
}

// The first position of a record named `name`, or ChainIndex::kEnd.
template <class T>
size_t first_named(const OrderedCollection<T>& collection, const ChainIndex& names, std::string_view name) {
  // A hash collision is settled by comparing the name of each candidate chain's first record, so a
  // chain holds exactly one name.
  return names.first(text_hash(name), [&](size_t position) { return collection[position].name == name; });
}

// The hash of a (namespace, name) place.
uint64_t place_hash(std::string_view namespace_name, std::string_view name) {
  // The namespace hash is multiplied (wrapping modulo 2^64) before the XOR, so swapping the two
  // texts usually changes the hash; the predicate below still settles any collision.
  return text_hash(namespace_name) * 0x9E3779B97F4A7C15ULL ^ text_hash(name);
}

// The first position of a record named `name` in `namespace_name`, or ChainIndex::kEnd.
template <class T>
size_t first_placed(const OrderedCollection<T>& collection, const ChainIndex& places,
                    std::string_view namespace_name, std::string_view name) {
  return places.first(place_hash(namespace_name, name), [&](size_t position) {
    return collection[position].name == name && collection[position].namespace_name == namespace_name;
  });
}

// Appends `value` and chains it by name and, when `places` is given, by (namespace, name).
template <class T>
GraphResult add_with_name(OrderedCollection<T>& collection, ChainIndex& names, T value,
                          std::string_view label, ChainIndex* places = nullptr) {
  // Only the id must be new; records sharing a name are chained together under it.
  if (collection.contains(value.id)) return std::unexpected(duplicate_id_error(label, value.id));
  // The record is stored before it is indexed, because the index predicates read records by
  // position, including the new one.
  size_t position = collection.append(std::move(value));
  const T& stored = collection[position];
  // The predicates compare against the stored copy, since value has been moved from.
  auto same_name = [&](size_t other) { return collection[other].name == stored.name; };
  try {
    names.append(text_hash(stored.name), position, same_name);
    // Only record types with a namespace_name member are placed; entity instances have one but
    // pass no places, so they are indexed by name alone.
    if constexpr (requires { stored.namespace_name; }) {
      if (places != nullptr) {
        auto same_place = [&](size_t other) {
          return same_name(other) && collection[other].namespace_name == stored.namespace_name;
        };
        // Undo runs in reverse order: a failed place append removes the name append with the same
        // hash and predicate, then the outer handler removes the record, and the exception goes on
        // to the caller.
        try {
          places->append(place_hash(stored.namespace_name, stored.name), position, same_place);
        } catch (...) {
          names.remove_last(text_hash(stored.name), same_name);
          throw;
        }
      }
    }
  } catch (...) {
    collection.remove_last();
    throw;
  }
  return {};
}

// Among records sharing a name, the first inserted wins.
std::optional<ConceptId> id_of_first_named(const auto& collection, const ChainIndex& names,
                                           std::string_view name) {
  size_t position = first_named(collection, names, name);
  if (position == ChainIndex::kEnd) return std::nullopt;
  return collection[position].id;
}

// The flows chained under `entity_id`; `end_of` picks the end the chain is keyed by.
std::vector<const Flow*> flows_along(const OrderedCollection<Flow>& flows, const ChainIndex& index,
                                     const ConceptId& entity_id, ConceptId Flow::*end_of) {
  std::vector<const Flow*> result;
  // Matching on the chosen end of the chain's first flow keeps the flows of an entity with a
  // colliding hash out.
  auto has_end = [&](size_t position) { return flows[position].*end_of == entity_id; };
  // The walk follows the chain only, in insertion order, touching no flow of another entity.
  for (size_t position = index.first(id_hash(entity_id), has_end); position != ChainIndex::kEnd;
       position = index.next(position)) {
    result.push_back(&flows[position]);
  }
  return result;
}

}  // namespace

// E.g. "Entity with ID <uuid> already exists", where label names the record kind.
GraphError duplicate_id_error(std::string_view label, const ConceptId& id) {
  return GraphError{fmt::format("{} with ID {} already exists", label, id.to_string())};
}

// Entities are indexed by name and by (namespace, name); roles and resources by name only.
GraphResult Graph::add_entity(Entity entity) {
  return add_with_name(entities_, entity_names_, std::move(entity), "Entity", &entity_places_);
}

GraphResult Graph::add_role(Role role) {
  return add_with_name(roles_, role_names_, std::move(role), "Role");
}

GraphResult Graph::add_resource(Resource resource) {
  // Returns the first inserted entity with this name, whatever its namespace.
  return add_with_name(resources_, resource_names_, std::move(resource), "Resource");
}

// Checks run in this order and the first failure is returned; nothing changes on failure.
GraphResult Graph::add_flow(Flow flow) {
  if (flows_.contains(flow.id)) return std::unexpected(duplicate_id_error("Flow", flow.id));
  if (!entities_.contains(flow.from_id)) return fail("Source entity not found");
  if (!entities_.contains(flow.to_id)) return fail("Target entity not found");
  if (!resources_.contains(flow.resource_id)) return fail("Resource not found");
  return insert_flow(std::move(flow));
}

// Unlike add_flow, the ends and the resource are not looked up, so the caller must know they
// exist.
GraphResult Graph::add_flow_of_known_ends(Flow flow) {
  if (flows_.contains(flow.id)) return std::unexpected(duplicate_id_error("Flow", flow.id));
  return insert_flow(std::move(flow));
}

// Each flow joins two chains, one keyed by its source entity and one by its target, so flows_from
// and flows_to walk only their own flows.
GraphResult Graph::insert_flow(Flow flow) {
  size_t position = flows_.append(std::move(flow));
  const Flow& stored = flows_[position];
  auto same_source = [&](size_t other) { return flows_[other].from_id == stored.from_id; };
  auto same_target = [&](size_t other) { return flows_[other].to_id == stored.to_id; };
  try {
    flows_by_source_.append(id_hash(stored.from_id), position, same_source);
    try {
      flows_by_target_.append(id_hash(stored.to_id), position, same_target);
    } catch (...) {
      // If the target chain cannot grow, the source append is undone before the record is removed.
      flows_by_source_.remove_last(id_hash(stored.from_id), same_source);
      throw;
    }
  } catch (...) {
    flows_.remove_last();
    throw;
  }
  return {};
}

// Instances are checked for their entity and resource but are not chained in any index.
GraphResult Graph::add_instance(ResourceInstance instance) {
  if (instances_.contains(instance.id)) return std::unexpected(duplicate_id_error("Instance", instance.id));
  if (!entities_.contains(instance.entity_id)) return fail("Entity not found");
  if (!resources_.contains(instance.resource_id)) return fail("Resource not found");
  instances_.append(std::move(instance));
  return {};
}

GraphResult Graph::add_entity_instance(Instance instance) {
  // Entity instance names are unique across all namespaces, since only the name index is
  // consulted; the id check is repeated by add_with_name.
  if (entity_instances_.contains(instance.id) ||
      first_named(entity_instances_, entity_instance_names_, instance.name) != ChainIndex::kEnd) {
    return fail(fmt::format("Entity instance '{}' already exists", util::echo(instance.name)));
  }
  // The entity type must be declared in the instance's own namespace, not merely somewhere.
  if (find_entity_in_namespace(instance.entity_type, instance.namespace_name) == nullptr) {
    return fail(fmt::format("Entity '{}' not found in namespace '{}'", util::echo(instance.entity_type),
                            util::echo(instance.namespace_name)));
  }
  return add_with_name(entity_instances_, entity_instance_names_, std::move(instance), "Entity instance");
}

GraphResult Graph::add_pattern(Pattern pattern) {
  if (patterns_.contains(pattern.id)) return std::unexpected(duplicate_id_error("Pattern", pattern.id));
  // Pattern names may repeat across namespaces but not within one.
  if (first_placed(patterns_, pattern_places_, pattern.namespace_name, pattern.name) != ChainIndex::kEnd) {
    return fail(fmt::format("Pattern '{}' already declared in namespace '{}'", util::echo(pattern.name),
                            util::echo(pattern.namespace_name)));
  }
  return add_with_name(patterns_, pattern_names_, std::move(pattern), "Pattern", &pattern_places_);
}

GraphResult Graph::add_policy(policy::Policy policy) {
  if (policies_.contains(policy.id)) return std::unexpected(duplicate_id_error("Policy", policy.id));
  // Policy names, like pattern names, are unique per namespace only.
  if (first_placed(policies_, policy_places_, policy.namespace_name, policy.name) != ChainIndex::kEnd) {
    return fail(fmt::format("Policy '{}' already declared in namespace '{}'", util::echo(policy.name),
                            util::echo(policy.namespace_name)));
  }
  return add_with_name(policies_, policy_names_, std::move(policy), "Policy", &policy_places_);
}

// Appends {"target": owned id as text, "type": rel_type} to the owner's "associations" attribute;
// repeated calls with the same pair append repeated entries. An existing "associations" value that
// is not an array is replaced by a new one-element array.
GraphResult Graph::add_association(const ConceptId& owner, const ConceptId& owned,
                                   std::string_view rel_type) {
  Entity* owner_entity = entities_.find_mutable(owner);
  if (owner_entity == nullptr) return fail("Source entity not found");
  if (!entities_.contains(owned)) return fail("Destination entity not found");
  util::Json association = util::Json::object();
  association["target"] = owned.to_string();
  association["type"] = std::string(rel_type);
  // Appended in place when the array exists; otherwise a new array is built before the
  // map is touched, so running out of memory changes nothing.
  AttributeMap& attributes = owner_entity->attributes;
  auto existing = attributes.find("associations");
  if (existing != attributes.end() && existing->second.is_array()) {
    existing->second.push_back(std::move(association));
    return {};
  }
  util::Json associations = util::Json::array();
  associations.push_back(std::move(association));
  if (existing != attributes.end()) {
    existing->second = std::move(associations);
  } else {
    attributes.emplace("associations", std::move(associations));
  }
  return {};
}

std::optional<ConceptId> Graph::find_entity_by_name(std::string_view name) const {
  return id_of_first_named(entities_, entity_names_, name);
}

std::optional<ConceptId> Graph::find_role_by_name(std::string_view name) const {
  return id_of_first_named(roles_, role_names_, name);
}

std::optional<ConceptId> Graph::find_resource_by_name(std::string_view name) const {
  return id_of_first_named(resources_, resource_names_, name);
}

// Each size is the current count plus the expected new ones; a name index holds at most one key
// per record, and a flow index at most one key per entity, hence min(flows, entities).
void Graph::reserve(const Expected& expected) {
  const size_t entities = entities_.size() + expected.entities;
  const size_t flows = flows_.size() + expected.flows;
  entities_.reserve(entities);
  entity_names_.reserve(entities, entities);
  entity_places_.reserve(entities, entities);
  resources_.reserve(resources_.size() + expected.resources);
  resource_names_.reserve(resources_.size() + expected.resources, resources_.size() + expected.resources);
  roles_.reserve(roles_.size() + expected.roles);
  role_names_.reserve(roles_.size() + expected.roles, roles_.size() + expected.roles);
  flows_.reserve(flows);
  flows_by_source_.reserve(flows, std::min(flows, entities));
  flows_by_target_.reserve(flows, std::min(flows, entities));
  policies_.reserve(policies_.size() + expected.policies);
  policy_names_.reserve(policies_.size() + expected.policies, policies_.size() + expected.policies);
  policy_places_.reserve(policies_.size() + expected.policies, policies_.size() + expected.policies);
}

// A linear search keeps the first occurrence of each unit in declaration order; a repeat is
// ignored.
void Graph::record_declared_unit(const Unit& unit) {
  if (std::find(declared_units_.begin(), declared_units_.end(), unit) == declared_units_.end()) {
    declared_units_.push_back(unit);
  }
}

void Graph::record_declared_dimension(const Dimension& dimension) {
  if (std::find(declared_dimensions_.begin(), declared_dimensions_.end(), dimension) == declared_dimensions_.end()) {
    declared_dimensions_.push_back(dimension);
  }
}

bool Graph::has_entity_instance_named(std::string_view name) const {
  return first_named(entity_instances_, entity_instance_names_, name) != ChainIndex::kEnd;
}

// Note the argument order: name first here, namespace first in first_placed.
const Entity* Graph::find_entity_in_namespace(std::string_view name, std::string_view namespace_name) const {
  size_t position = first_placed(entities_, entity_places_, namespace_name, name);
  return position == ChainIndex::kEnd ? nullptr : &entities_[position];
}

std::vector<const Flow*> Graph::flows_from(const ConceptId& entity_id) const {
  return flows_along(flows_, flows_by_source_, entity_id, &Flow::from_id);
}

std::vector<const Flow*> Graph::flows_to(const ConceptId& entity_id) const {
  return flows_along(flows_, flows_by_target_, entity_id, &Flow::to_id);
}

// An entity with no listed roles yields an empty list; role ids not found among the roles are
// skipped, and the rest keep their listed order.
std::vector<std::string> Graph::role_names_of(const ConceptId& entity_id) const {
  std::vector<std::string> names;
  auto listed = entity_roles_.find(entity_id);
  if (listed == entity_roles_.end()) return names;
  for (const ConceptId& role_id : listed->second) {
    if (const Role* role = roles_.find(role_id)) names.push_back(role->name);
  }
  return names;
}

}  // namespace kiv::graph
