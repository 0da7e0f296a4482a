// Flows: a quantity of a resource moving from one entity to another. Each flow has a
// random id, so two flows made from equal arguments are distinct.
#pragma once

#include <string>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "util/decimal.h"

namespace kiv::graph {

struct Flow {
  ConceptId id;
  ConceptId resource_id;
  ConceptId from_id;
  ConceptId to_id;
  util::Decimal quantity;
  std::string namespace_name;
  AttributeMap attributes;

  static Flow make(ConceptId resource_id, ConceptId from_id, ConceptId to_id, util::Decimal quantity) {
    return Flow{random_concept_id(), resource_id, from_id, to_id, quantity,
                std::string(kDefaultNamespace), {}};
  }
};

}  // namespace kiv::graph
