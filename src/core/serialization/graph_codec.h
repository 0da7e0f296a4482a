// The binary form of a whole graph: every collection in insertion order with every field
// of every record (ids, attributes, policies with their expression trees, metrics,
// patterns, mappings, projections, concept changes), the units and dimensions the model
// declared and the evaluation mode. Reading it gives a graph equal to the one written,
// record for record, which CALM's round trip does not promise.
//
// The graph is rebuilt through its own insertion methods, so a payload that would break
// the graph's rules (a flow whose entity is missing, an id given twice) is refused like a
// damaged one. The roles-per-entity table, which nothing fills, does not travel.
//
// Body layout: the evaluation mode; the record counts of the collections (to size the
// indexes); the declared dimensions and units; then the collections in the order
// entities, roles, resources, flows, resource instances, entity instances, patterns,
// relations, concept changes, mappings, projections, policies, metrics, each a count and
// its records (record_codec.h).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "serialization/byte_stream.h"
#include "serialization/envelope.h"
#include "serialization/record_codec.h"

namespace kiv::serialization {

template <>
struct Codec<graph::Graph> {
  static constexpr PayloadKind kind = PayloadKind::Graph;
  static void write(ByteWriter& out, const graph::Graph& graph);
  static graph::Graph read(ByteReader& in);
};

// Registers the units and dimensions `graph` declares in `registry`, as parsing its model
// would have, so that a graph read in another process converts its units the same way.
// A unit the registry already knows by its symbol keeps its registered form.
void register_declared_units(const graph::Graph& graph, graph::UnitRegistry& registry);

}  // namespace kiv::serialization
