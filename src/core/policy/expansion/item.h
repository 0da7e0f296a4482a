// The items a quantifier, group-by or aggregation ranges over.
//
// An item stands for one JSON value. Items of the graph's collections ("flows",
// "entities", ...) are built from a primitive on demand: looking up one key (f.quantity)
// reads just that field, and the whole JSON object is made only when an expression needs
// the item itself. Items of literal arrays point into the array; a group of a group-by
// holds its member items, so ranging over a group again never rebuilds them.
#pragma once

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "util/json.h"

namespace kiv::policy {

class Item;
using ItemList = std::vector<Item>;

class Item {
 public:
  struct FlowRef {
    const graph::Flow* flow;
  };
  struct EntityRef {
    const graph::Entity* entity;
  };
  struct ResourceRef {
    const graph::Resource* resource;
  };
  struct InstanceRef {
    const graph::ResourceInstance* instance;
  };
  struct RelationRef {
    const graph::Relation* relation;
  };

  static Item of_flow(const graph::Graph& graph, const graph::Flow& flow) {
    return Item(graph, FlowRef{&flow});
  }
  static Item of_entity(const graph::Graph& graph, const graph::Entity& entity) {
    return Item(graph, EntityRef{&entity});
  }
  static Item of_resource(const graph::Graph& graph, const graph::Resource& resource) {
    return Item(graph, ResourceRef{&resource});
  }
  static Item of_instance(const graph::Graph& graph, const graph::ResourceInstance& instance) {
    return Item(graph, InstanceRef{&instance});
  }
  static Item of_relation(const graph::Graph& graph, const graph::Relation& relation) {
    return Item(graph, RelationRef{&relation});
  }
  // A value that outlives the item (an element of a literal array).
  static Item of_borrowed(const util::Json& value) { return Item(nullptr, &value); }
  static Item of_owned(util::Json value) {
    return Item(nullptr, std::make_shared<const util::Json>(std::move(value)));
  }
  static Item of_group(ItemList members) {
    return Item(nullptr, std::make_shared<const ItemList>(std::move(members)));
  }

  // The value under `key` when the item is an object that has it, else null.
  util::Json member(std::string_view key) const;
  // The item as a JSON value.
  util::Json to_json() const;

  // When the item is an array: its elements as items (a group's members, or the elements
  // of a JSON array, which must outlive the returned items while this item lives).
  // Null when the item is not an array.
  std::shared_ptr<const ItemList> elements() const;

 private:
  using Source = std::variant<FlowRef, EntityRef, ResourceRef, InstanceRef, RelationRef, const util::Json*,
                              std::shared_ptr<const util::Json>, std::shared_ptr<const ItemList>>;

  Item(const graph::Graph* graph, Source source) : graph_(graph), source_(std::move(source)) {}
  Item(const graph::Graph& graph, Source source) : graph_(&graph), source_(std::move(source)) {}

  const util::Json* json_value() const;

  const graph::Graph* graph_;
  Source source_;
};

}  // namespace kiv::policy
