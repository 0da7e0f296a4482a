// Steering of the CALM export: the first Mapping and the first Projection whose target
// format is Calm, and the rule or override in them that names one primitive.
#pragma once

#include <string_view>

#include "graph/graph.h"

namespace kiv::interchange {

struct CalmSteering {
  const graph::Mapping* mapping = nullptr;        // the CALM mapping, if any
  const graph::Projection* projection = nullptr;  // the CALM projection, if any
};

CalmSteering find_calm_steering(const graph::Graph& graph);

// The first rule (override) whose primitive type equals `primitive_type` ignoring ASCII
// case and whose primitive name equals `primitive_name` exactly; null when none does.
const graph::MappingRule* find_mapping_rule(const graph::Mapping& mapping, std::string_view primitive_type,
                                            std::string_view primitive_name);
const graph::ProjectionOverride* find_projection_override(const graph::Projection& projection,
                                                          std::string_view primitive_type,
                                                          std::string_view primitive_name);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace kiv::interchange
