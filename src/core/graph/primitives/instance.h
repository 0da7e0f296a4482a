// Entity instances: a named individual of an entity type with its field values. The id
// hashes "{entity_type}:{name}", so equal names of different types stay distinct.
#pragma once

#include <string>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"

namespace kiv::graph {

struct Instance {
  ConceptId id;
  std::string name;
  std::string entity_type;
  std::string namespace_name;
  AttributeMap fields;

  static Instance make(std::string name, std::string entity_type,
                       std::string namespace_name = std::string(kDefaultNamespace)) {
    ConceptId id = concept_id(namespace_name, entity_type + ":" + name);
    return Instance{id, std::move(name), std::move(entity_type), std::move(namespace_name), {}};
  }
};

}  // namespace kiv::graph
