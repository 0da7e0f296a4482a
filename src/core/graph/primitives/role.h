// Roles that entities play in relations.
#pragma once

#include <string>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"

namespace kiv::graph {

struct Role {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  AttributeMap attributes;

  // The id comes from namespace and name, so Graph::add_role rejects a second role of the same
  // name in one namespace; attributes start empty.
  static Role make(std::string name, std::string namespace_name = std::string(kDefaultNamespace)) {
    ConceptId id = concept_id(namespace_name, name);
    return Role{id, std::move(name), std::move(namespace_name), {}};
  }
};

}  // namespace kiv::graph
