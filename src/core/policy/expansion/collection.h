// Collections that quantifiers, group-by and aggregations range over: a literal JSON
// array (its elements, in order) or one of the graph's collections named by a variable
// ("flows", "entities", "resources", "instances", "relations", in insertion order).
// Graph collections are walked in place; their items are built only as far as needed.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "graph/graph.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expansion/bindings.h"
#include "policy/expansion/item.h"
#include "policy/expression.h"
#include "util/cancellation.h"

namespace kiv::policy {

class Collection {
 public:
  enum class Source { Flows, Entities, Resources, Instances, Relations, List };

  // The name an aggregation filter uses for the current item: "flow" for "flows", ...,
  // and "item" for a literal array.
  std::string_view implicit_variable() const;
  size_t size() const;

  // Calls `visit(const Item&)` for each item in order; `visit` returns
  // Evaluated<void> and the first error ends the walk.
  template <class Visit>
  Evaluated<void> for_each(Visit&& visit) const {
    util::CancellationCounter cancellation;  // items visited
    switch (source_) {
      case Source::Flows:
        return visit_all(graph_->all_flows(), visit, &Item::of_flow, cancellation);
      case Source::Entities:
        return visit_all(graph_->all_entities(), visit, &Item::of_entity, cancellation);
      case Source::Resources:
        return visit_all(graph_->all_resources(), visit, &Item::of_resource, cancellation);
      case Source::Instances:
        return visit_all(graph_->all_instances(), visit, &Item::of_instance, cancellation);
      case Source::Relations:
        return visit_all(graph_->all_relations(), visit, &Item::of_relation, cancellation);
      case Source::List:
        for (const Item& item : *list_) {
          cancellation.step();
          if (auto visited = visit(item); !visited) return visited;
        }
        return {};
    }
    return {};
  }

  static Collection of_graph(Source source, const graph::Graph& graph) {
    Collection collection;
    collection.source_ = source;
    collection.graph_ = &graph;
    return collection;
  }
  // `owner` keeps alive what the list's items point into.
  static Collection of_list(std::shared_ptr<const ItemList> list, std::shared_ptr<const Item> owner) {
    Collection collection;
    collection.list_ = std::move(list);
    collection.owner_ = std::move(owner);
    return collection;
  }

 private:
  template <class Records, class Visit, class Make>
  Evaluated<void> visit_all(const Records& records, Visit& visit, Make make,
                            util::CancellationCounter& cancellation) const {
    for (const auto& record : records) {
      cancellation.step();
      const Item item = make(*graph_, record);
      if (auto visited = visit(item); !visited) return visited;
    }
    return {};
  }

  Source source_ = Source::List;
  const graph::Graph* graph_ = nullptr;
  std::shared_ptr<const ItemList> list_;
  std::shared_ptr<const Item> owner_;
};

// Errors: "Unknown collection: {name}" for a variable naming no collection;
// "Collection expression must be a variable or array literal" for anything else
// (including a literal or a bound value that is not an array).
Evaluated<Collection> resolve_collection(const Expression& collection, const graph::Graph& graph,
                                         const Bindings& bindings);

}  // namespace kiv::policy
