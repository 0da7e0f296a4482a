// Projections: per-primitive overrides applied when exporting to a target format.
#pragma once

#include <string>
#include <vector>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "graph/target_format.h"

namespace kiv::graph {

// Names one primitive by type and name and the fields to override for it, kept in ascending key
// order.
struct ProjectionOverride {
  std::string primitive_type;
  std::string primitive_name;
  AttributeMap fields;
};

struct Projection {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  // A projection built by aggregate without a format targets CALM.
  TargetFormat target_format = TargetFormat::Calm;
  std::vector<ProjectionOverride> overrides;

  static Projection make(std::string name, std::string namespace_name, TargetFormat target_format,
                         std::vector<ProjectionOverride> overrides) {
    // Only namespace and name go into the id, so two projections of one name in one namespace
    // share an id even for different formats, and Graph::add_projection rejects the second as a
    // duplicate id.
    ConceptId id = concept_id(namespace_name, name);
    return Projection{id, std::move(name), std::move(namespace_name), target_format, std::move(overrides)};
  }
};

}  // namespace kiv::graph
