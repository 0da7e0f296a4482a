// The proto3 projection: the entities and resources of a graph as one message each,
// optionally the governance messages PolicyViolation and MetricEvent, and optionally one
// gRPC service per flow target entity with one rpc per flow. It never fails, and its text
// depends only on the graph, the options and the generation time. Its names follow the
// graph as they are, so protoc may refuse the text; proto_compilable.h writes the same
// projection with names that protoc accepts.
#pragma once

#include <optional>
#include <string>

#include "graph/graph.h"
#include "interchange/proto_model.h"
#include "util/timestamp.h"

namespace kiv::interchange {

struct ProtoProjectionOptions {
  std::string package;
  // Only primitives of this namespace; empty means every namespace.
  std::string namespace_filter;
  std::string projection_name;
  bool include_governance = false;
  bool include_services = false;
  // The generation time (SOURCE_DATE_EPOCH at the boundary); absent leaves it empty.
  std::optional<util::Timestamp> generated_at;
};

ProtoFile build_proto_file(const graph::Graph& graph, const ProtoProjectionOptions& options);
std::string render_proto_file(const ProtoFile& file);

// build_proto_file, then render_proto_file.
std::string export_protobuf(const graph::Graph& graph, const ProtoProjectionOptions& options);

// "streaming", "server_streaming", "client_streaming", "bidi", ... ignoring case.
StreamingKind streaming_kind_of(const graph::Flow& flow);

}  // namespace kiv::interchange
