// Relations between two roles, optionally carried by a flow.
#pragma once

#include <optional>
#include <string>

#include "graph/concept_id.h"

namespace kiv::graph {

struct Relation {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  // Roles are held by id; Graph::add_relation checks only that the relation's own id is new, so
  // these need not name roles present in the graph.
  ConceptId subject_role_id;
  std::string predicate;
  ConceptId object_role_id;
  // Absent when the relation is not carried by a flow; a present id is not checked against the
  // graph's flows either.
  std::optional<ConceptId> via_flow_id;

  static Relation make(std::string name, std::string namespace_name, ConceptId subject_role_id,
                       std::string predicate, ConceptId object_role_id,
                       std::optional<ConceptId> via_flow_id = std::nullopt) {
    // The predicate and roles are not part of the id.
    ConceptId id = concept_id(namespace_name, name);
    return Relation{id, std::move(name), std::move(namespace_name), subject_role_id,
                    std::move(predicate), object_role_id, via_flow_id};
  }
};

}  // namespace kiv::graph
