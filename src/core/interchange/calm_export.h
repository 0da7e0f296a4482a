// CALM export: a Graph as a CALM document. Entities, resources, resource instances,
// patterns, metrics and policies become nodes (in that order of collections, each in
// insertion order); flows and entity associations become relationships. The first
// Mapping and Projection targeting Calm steer entity node types, their metadata and flow
// relationship types. Roles, relations, entity instances, concept changes, mappings and
// projections are not exported. The document is not standard CALM; calm_standard.h writes
// one that is, and that carries every record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "interchange/calm_model.h"
#include "util/timestamp.h"

namespace kiv::interchange {

// The module version, written as "kiv:version".
inline constexpr std::string_view kExporterVersion = "0.11.0";

struct CalmExportOptions {
  // Written as "kiv:timestamp"; omitted when absent.
  std::optional<util::Timestamp> timestamp;
  // Receives each warning line (with its final line break): a flow whose resource is not
  // in the graph while a CALM mapping is present. Null drops them.
  std::function<void(std::string_view)> warn;
};

// The export time (SOURCE_DATE_EPOCH when valid, else the clock) and warnings written to
// the standard error stream.
CalmExportOptions calm_export_options_from_environment();

CalmModel build_calm_model(const graph::Graph& graph, const CalmExportOptions& options);

// The document as pretty JSON text. Writing cannot fail: every value in a graph is
// representable in JSON.
std::string export_calm(const graph::Graph& graph, const CalmExportOptions& options);

// "flow-" and the hex SHA-256 of the resource, source and target id texts separated by
// zero bytes: equal for flows with equal ends and resource.
std::string flow_relationship_id(const graph::Flow& flow);

}  // namespace kiv::interchange
