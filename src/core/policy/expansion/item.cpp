// Item values of the graph's collections, built field by field on demand.
#include "policy/expansion/item.h"

#include <nlohmann/json.hpp>

namespace kiv::policy {
namespace {

using util::Json;

Json id_text(const graph::ConceptId& id) {
  // Identifiers appear in item values as their string form.
  return Json(id.to_string());
}

// The attribute under `key`, or null.
Json attribute(const graph::AttributeMap& attributes, std::string_view key) {
  // A key that is not among the attributes gives null.
  const Json* value = graph::find_attribute(attributes, key);
  return value != nullptr ? *value : Json();
}

// Adds each attribute whose key the item does not have yet.
void add_attributes(Json::object_t& object, const graph::AttributeMap& attributes) {
  // Because emplace does not overwrite, a fixed field such as id wins over an attribute with the
  // same key.
  for (const auto& [key, value] : attributes) object.emplace(key, value);
}

Json flow_member(const graph::Flow& flow, std::string_view key) {
  if (key == "id") return id_text(flow.id);
  if (key == "from_entity") return id_text(flow.from_id);
  if (key == "to_entity") return id_text(flow.to_id);
  if (key == "resource") return id_text(flow.resource_id);
  // The quantity is given as a double.
  if (key == "quantity") return Json(flow.quantity.to_double());
  // Any key other than the fixed ones is looked up among the attributes, so fixed fields shadow
  // attributes of the same name.
  return attribute(flow.attributes, key);
}

Json flow_object(const graph::Flow& flow) {
  Json::object_t object{{"id", id_text(flow.id)},
                        {"from_entity", id_text(flow.from_id)},
                        {"to_entity", id_text(flow.to_id)},
                        {"resource", id_text(flow.resource_id)},
                        {"quantity", Json(flow.quantity.to_double())}};
  add_attributes(object, flow.attributes);
  return Json(std::move(object));
}

Json role_list(const graph::Graph& graph, const graph::Entity& entity) {
  Json::array_t names;
  // The role names are moved out of the returned list into the JSON array.
  for (std::string& name : graph.role_names_of(entity.id)) names.emplace_back(std::move(name));
  return Json(std::move(names));
}

Json entity_member(const graph::Graph& graph, const graph::Entity& entity, std::string_view key) {
  if (key == "id") return id_text(entity.id);
  if (key == "name") return Json(entity.name);
  if (key == "namespace") return Json(entity.namespace_name);
  if (key == "roles") {
    Json roles = role_list(graph, entity);
    // An entity with no roles falls through to an attribute named roles, or to null, which matches
    // entity_object leaving the roles field out.
    if (!roles.empty()) return roles;
  }
  return attribute(entity.attributes, key);
}

Json entity_object(const graph::Graph& graph, const graph::Entity& entity) {
  Json::object_t object{
      {"id", id_text(entity.id)}, {"name", Json(entity.name)}, {"namespace", Json(entity.namespace_name)}};
  Json roles = role_list(graph, entity);
  // An empty role list is left out of the object, so roles appears only when the entity has at
  // least one.
  if (!roles.empty()) object.emplace("roles", std::move(roles));
  add_attributes(object, entity.attributes);
  return Json(std::move(object));
}

Json resource_member(const graph::Resource& resource, std::string_view key) {
  if (key == "id") return id_text(resource.id);
  if (key == "name") return Json(resource.name);
  if (key == "namespace") return Json(resource.namespace_name);
  // The unit is written through its own to_json.
  if (key == "unit") return resource.unit.to_json();
  return attribute(resource.attributes, key);
}

Json resource_object(const graph::Resource& resource) {
  Json::object_t object{{"id", id_text(resource.id)},
                        {"name", Json(resource.name)},
                        {"namespace", Json(resource.namespace_name)},
                        {"unit", resource.unit.to_json()}};
  add_attributes(object, resource.attributes);
  return Json(std::move(object));
}

Json instance_member(const graph::ResourceInstance& instance, std::string_view key) {
  if (key == "id") return id_text(instance.id);
  if (key == "entity") return id_text(instance.entity_id);
  if (key == "resource") return id_text(instance.resource_id);
  return attribute(instance.attributes, key);
}

Json instance_object(const graph::ResourceInstance& instance) {
  Json::object_t object{{"id", id_text(instance.id)},
                        {"entity", id_text(instance.entity_id)},
                        {"resource", id_text(instance.resource_id)}};
  add_attributes(object, instance.attributes);
  return Json(std::move(object));
}

// Relations carry no attributes; role names appear only for roles present in the graph.
Json relation_object(const graph::Graph& graph, const graph::Relation& relation) {
  // The object is built only from the relation's fixed fields, with no attribute lookup.
  Json::object_t object{
      {"id", id_text(relation.id)}, {"name", Json(relation.name)}, {"predicate", Json(relation.predicate)}};
  // A role id that get_role cannot resolve leaves the field out rather than writing null.
  if (const graph::Role* role = graph.get_role(relation.subject_role_id))
    object.emplace("subject_role", role->name);
  if (const graph::Role* role = graph.get_role(relation.object_role_id))
    object.emplace("object_role", role->name);
  if (relation.via_flow_id) object.emplace("via", id_text(*relation.via_flow_id));
  return Json(std::move(object));
}

Json relation_member(const graph::Graph& graph, const graph::Relation& relation, std::string_view key) {
  if (key == "id") return id_text(relation.id);
  if (key == "name") return Json(relation.name);
  if (key == "predicate") return Json(relation.predicate);
  const graph::Role* role = nullptr;
  // A role key whose role cannot be resolved leaves role null and falls through to the via check
  // and then to null.
  if (key == "subject_role") role = graph.get_role(relation.subject_role_id);
  if (key == "object_role") role = graph.get_role(relation.object_role_id);
  if (role != nullptr) return Json(role->name);
  // via is given only when the relation has a flow id.
  if (key == "via" && relation.via_flow_id) return id_text(*relation.via_flow_id);
  // Any other key gives null, since there are no attributes to search.
  return Json();
}

Json group_json(const ItemList& members) {
  Json::array_t elements;
  elements.reserve(members.size());
  // Each member is converted in full, so a group becomes an array of member objects.
  for (const Item& member : members) elements.push_back(member.to_json());
  return Json(std::move(elements));
}

}  // namespace

const util::Json* Item::json_value() const {
  // A borrowed pointer and a shared owned value both give their JSON; any other source gives null.
  if (const auto* borrowed = std::get_if<const Json*>(&source_)) return *borrowed;
  if (const auto* owned = std::get_if<std::shared_ptr<const Json>>(&source_)) return owned->get();
  return nullptr;
}

util::Json Item::member(std::string_view key) const {
  return std::visit(
      [&](const auto& source) -> Json {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, FlowRef>) {
          return flow_member(*source.flow, key);
        } else if constexpr (std::is_same_v<Source, EntityRef>) {
          return entity_member(*graph_, *source.entity, key);
        } else if constexpr (std::is_same_v<Source, ResourceRef>) {
          return resource_member(*source.resource, key);
        } else if constexpr (std::is_same_v<Source, InstanceRef>) {
          return instance_member(*source.instance, key);
        } else if constexpr (std::is_same_v<Source, RelationRef>) {
          return relation_member(*graph_, *source.relation, key);
        } else if constexpr (std::is_same_v<Source, std::shared_ptr<const ItemList>>) {
          // Member access on a group gives null.
          return Json();  // an array has no members
        } else {
          const Json* value = json_value();
          // A JSON source that is not an object has no members, and a missing key also gives null.
          if (!value->is_object()) return Json();
          auto found = value->find(key);
          return found == value->end() ? Json() : *found;
        }
      },
      source_);
}

util::Json Item::to_json() const {
  return std::visit(
      [&](const auto& source) -> Json {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, FlowRef>) {
          return flow_object(*source.flow);
        } else if constexpr (std::is_same_v<Source, EntityRef>) {
          return entity_object(*graph_, *source.entity);
        } else if constexpr (std::is_same_v<Source, ResourceRef>) {
          return resource_object(*source.resource);
        } else if constexpr (std::is_same_v<Source, InstanceRef>) {
          return instance_object(*source.instance);
        } else if constexpr (std::is_same_v<Source, RelationRef>) {
          return relation_object(*graph_, *source.relation);
        } else if constexpr (std::is_same_v<Source, std::shared_ptr<const ItemList>>) {
          return group_json(*source);
        } else {
          return *json_value();
        }
      },
      source_);
}

std::shared_ptr<const ItemList> Item::elements() const {
  // A group hands back its shared list without copying.
  if (const auto* group = std::get_if<std::shared_ptr<const ItemList>>(&source_)) return *group;
  const Json* value = json_value();
  // Anything that is neither a group nor a JSON array has no elements and gives null.
  if (value == nullptr || !value->is_array()) return nullptr;
  auto items = std::make_shared<ItemList>();
  items->reserve(value->size());
  // Each element is wrapped with of_borrowed over the array's own element, so the array must
  // outlive the returned items.
  for (const Json& element : *value) items->push_back(Item::of_borrowed(element));
  return items;
}

}  // namespace kiv::policy
