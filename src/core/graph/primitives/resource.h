// Resources: what flows between entities, measured in a unit.
#pragma once

#include <string>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "graph/units/unit.h"

namespace kiv::graph {

struct Resource {
  ConceptId id;
  std::string name;
  Unit unit;
  std::string namespace_name;
  AttributeMap attributes;

  // The id comes from namespace and name, so equal names in two namespaces stay distinct, while a
  // repeat in one namespace is rejected by Graph::add_resource.
  static Resource make(std::string name, Unit unit,
                       std::string namespace_name = std::string(kDefaultNamespace)) {
    ConceptId id = concept_id(namespace_name, name);
    // Attributes start empty.
    return Resource{id, std::move(name), std::move(unit), std::move(namespace_name), {}};
  }
};

}  // namespace kiv::graph
