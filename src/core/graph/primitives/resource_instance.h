// Resource instances: a resource held by an entity. Random ids.
#pragma once

#include <string>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"

namespace kiv::graph {

struct ResourceInstance {
  ConceptId id;
  ConceptId resource_id;
  ConceptId entity_id;
  std::string namespace_name;
  AttributeMap attributes;

  static ResourceInstance make(ConceptId resource_id, ConceptId entity_id,
                               std::string namespace_name = std::string(kDefaultNamespace)) {
    return ResourceInstance{random_concept_id(), resource_id, entity_id, std::move(namespace_name), {}};
  }
};

}  // namespace kiv::graph
