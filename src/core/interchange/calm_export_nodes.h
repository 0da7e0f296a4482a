// The nodes of the CALM export: one per entity, resource, resource instance, pattern,
// metric and policy, with the metadata of each kind and the steering of entity nodes.
#pragma once

#include "graph/graph.h"
#include "interchange/calm_model.h"
#include "interchange/calm_steering.h"

namespace kiv::interchange {

// Appends the nodes of `graph` to `model.nodes`, collection by collection.
void add_nodes(const graph::Graph& graph, const CalmSteering& steering, CalmModel& model);

}  // namespace kiv::interchange
