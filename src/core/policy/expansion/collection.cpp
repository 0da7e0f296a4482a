// Resolving collection expressions to their items.
#include "policy/expansion/collection.h"

#include <array>
#include <utility>

#include "util/echo.h"

namespace kiv::policy {
namespace {

struct NamedCollection {
  std::string_view name;
  Collection::Source source;
};

// These are the names a free variable may use to reach a graph collection; a bound variable of the
// same name takes precedence in resolve_collection.
constexpr std::array<NamedCollection, 5> kNamedCollections = {{
    {"flows", Collection::Source::Flows},
    {"entities", Collection::Source::Entities},
    {"relations", Collection::Source::Relations},
    {"resources", Collection::Source::Resources},
    {"instances", Collection::Source::Instances},
}};

// One message covers non-array literals, non-array bound values and unsupported expression kinds
// alike.
constexpr std::string_view kNotACollection = "Collection expression must be a variable or array literal";

// The items of an array value held by `owner`, or the error for a non-array.
Evaluated<Collection> elements_of(std::shared_ptr<const Item> owner) {
  // A null list means the held value is not an array. The owner travels into the Collection so
  // that what the list's items point into stays alive for the whole walk.
  std::shared_ptr<const ItemList> elements = owner->elements();
  if (elements == nullptr) return evaluation_failure(std::string(kNotACollection));
  return Collection::of_list(std::move(elements), std::move(owner));
}

}  // namespace

// The switch covers every Source; the trailing return is reached only for a value outside the
// enum.
std::string_view Collection::implicit_variable() const {
  switch (source_) {
    case Source::Flows:
      return "flow";
    case Source::Entities:
      return "entity";
    case Source::Resources:
      return "resource";
    case Source::Instances:
      return "instance";
    case Source::Relations:
      return "relation";
    case Source::List:
      return "item";
  }
  return "item";
}

size_t Collection::size() const {
  // Graph counts are read from the graph on each call, and a List uses its element list.
  switch (source_) {
    case Source::Flows:
      return graph_->flow_count();
    case Source::Entities:
      return graph_->entity_count();
    case Source::Resources:
      return graph_->resource_count();
    case Source::Instances:
      return graph_->instance_count();
    case Source::Relations:
      return graph_->relation_count();
    case Source::List:
      return list_->size();
  }
  return 0;
}

Evaluated<Collection> resolve_collection(const Expression& collection, const graph::Graph& graph,
                                         const Bindings& bindings) {
  // Resolution order is: array literal, then bound variable, then graph collection name, then
  // bound member access. A bound variable named "flows" therefore yields the bound value, not the
  // graph's flows.
  if (const auto* literal = collection.get_if<Expression::Literal>()) {
    if (!literal->value.is_array()) return evaluation_failure(std::string(kNotACollection));
    return elements_of(std::make_shared<const Item>(Item::of_borrowed(literal->value)));
  }
  if (const auto* variable = collection.get_if<Expression::Variable>()) {
    // A bound variable has been replaced by a literal of the item's value.
    if (auto match = bindings.match_variable(variable->name)) {
      // The whole bound item backs the list directly, while a member reading is a fresh value, so
      // its Item owns it.
      if (!match->member) return elements_of(std::make_shared<const Item>(*match->item));
      return elements_of(std::make_shared<const Item>(Item::of_owned(matched_value(*match))));
    }
    for (const NamedCollection& named : kNamedCollections) {
      if (variable->name == named.name) return Collection::of_graph(named.source, graph);
    }
    return evaluation_failure("Unknown collection: " + util::echoed(variable->name));
  }
  if (const auto* member = collection.get_if<Expression::MemberAccess>()) {
    // A member access resolves only when its object is a bound name. Anything else, even an object
    // named like a graph collection, falls through to the generic error.
    if (auto match = bindings.match_member_access(member->object, member->member)) {
      return elements_of(std::make_shared<const Item>(Item::of_owned(matched_value(*match))));
    }
  }
  return evaluation_failure(std::string(kNotACollection));
}

}  // namespace kiv::policy
