// The proto3 projection made for the protobuf compiler: the same messages and services as
// proto_projection.h, with every name a tool reads made valid and unique, so that each
// exported text compiles on its own with `protoc` and loads into the protobuf runtimes.
//
// - Package: each dot-separated part keeps ASCII letters, digits and "_" (other
//   characters become "_", a part starting with a digit gets "_" in front, empty parts
//   are dropped); no package statement when nothing is left.
// - Messages and services share one scope. Names are claimed in a fixed order: the
//   governance messages (PolicyViolation, MetricEvent) when included, entity messages,
//   resource messages (in graph order), then per flow the resource message of a resource
//   outside the namespace filter, the target's service and the resource's response
//   message. A taken name gets "2", "3", ... appended. Services are one per target entity
//   (not per name), and rpc input and output types are written fully qualified
//   (".package.Name"), so no method or package part can hide a message.
// - Rpcs: flows that give the same rpc (name, types and streaming) give it once; a
//   different rpc whose name is taken within its service gets "2", "3", ... appended.
// - Fields: the attribute key in snake_case made of lower-case ASCII letters, digits and
//   single "_" ("größe" -> "gr_e", "2nd" -> "kiv_2nd", nothing left -> "field"), "kiv_" in
//   front of a name that starts with a digit or is a word of the proto language; unique
//   within the message as protoc compares them (lower case, "_" removed), "_2", "_3", ...
//   appended otherwise. The fixed fields (id, name, quantity, unit) keep their names. Each
//   attribute field's comment holds the original key as a JSON string. Field numbers skip
//   19000 to 19999, which protoc reserves.
// - Comments: control characters are written as spaces.
#pragma once

#include <string>

#include "graph/graph.h"
#include "interchange/proto_model.h"
#include "interchange/proto_projection.h"

namespace kiv::interchange {

ProtoFile build_compilable_proto_file(const graph::Graph& graph, const ProtoProjectionOptions& options);

// build_compilable_proto_file, then render_proto_file.
std::string export_protobuf_compilable(const graph::Graph& graph, const ProtoProjectionOptions& options);

// The field name an attribute key gets before it is made unique (see above).
std::string proto_field_name(std::string_view key);

}  // namespace kiv::interchange
