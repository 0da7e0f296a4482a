// Entities: the things of a domain, with an optional version, the name they replace, a
// list of changes and free attributes (associations live under "associations").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "graph/semantic_version.h"

namespace kiv::graph {

struct Entity {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  std::optional<SemanticVersion> version;
  std::optional<std::string> replaces;
  std::vector<std::string> changes;
  AttributeMap attributes;

  static Entity make(std::string name, std::string namespace_name = std::string(kDefaultNamespace)) {
    ConceptId id = concept_id(namespace_name, name);
    return Entity{id, std::move(name), std::move(namespace_name), std::nullopt, std::nullopt, {}, {}};
  }
};

}  // namespace kiv::graph
