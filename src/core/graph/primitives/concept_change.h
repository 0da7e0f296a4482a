// Concept changes: a versioned change of a concept. Always identified in the default
// namespace, whatever namespace the declaration stands in.
#pragma once

#include <string>

#include "graph/concept_id.h"

namespace kiv::graph {

struct ConceptChange {
  ConceptId id;
  std::string name;
  std::string from_version;
  std::string to_version;
  std::string migration_policy;
  bool breaking_change = false;

  static ConceptChange make(std::string name, std::string from_version, std::string to_version,
                            std::string migration_policy, bool breaking_change) {
    ConceptId id = concept_id(kDefaultNamespace, name);
    return ConceptChange{id, std::move(name), std::move(from_version), std::move(to_version),
                         std::move(migration_policy), breaking_change};
  }
};

}  // namespace kiv::graph
