// Building the proto3 file model: entity and resource messages, governance messages and
// services with their response messages.
#include "interchange/proto_projection.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "interchange/proto_names.h"
#include "interchange/proto_parts.h"
#include "util/cancellation.h"
#include "util/unicode.h"

namespace kiv::interchange {
namespace {

using util::Json;

// One field per attribute in ascending key order, numbered from `first_number`.
void add_attribute_fields(const graph::AttributeMap& attributes, uint32_t first_number,
                          ProtoMessage& message) {
  // Numbers run on without a gap from first_number, one per attribute. Names come straight from
  // to_snake, unchanged.
  uint32_t number = first_number;
  for (const auto& [key, value] : attributes) {
    ProtoField attribute = proto_field(std::string(attribute_proto_type(value)), to_snake(key), number++);
    attribute.repeated = value.is_array();
    attribute.optional = !attribute.repeated;
    message.fields.push_back(std::move(attribute));
  }
}

// An empty filter passes every namespace; otherwise only an exact match passes.
bool passes(const std::string& namespace_name, const ProtoProjectionOptions& options) {
  return options.namespace_filter.empty() || namespace_name == options.namespace_filter;
}

// Message names come from to_pascal, and comments hold the entity's name and namespace as they
// are.
ProtoMessage entity_message(const graph::Entity& entity) {
  ProtoMessage message;
  message.name = to_pascal(entity.name);
  message.comments = {"KIV Entity: " + entity.name, "Namespace: " + entity.namespace_name};
  message.fields.push_back(proto_field("string", "id", 1, "Unique identifier"));
  message.fields.push_back(proto_field("string", "name", 2, "Entity name"));
  add_attribute_fields(entity.attributes, 3, message);
  return message;
}

ProtoMessage resource_message(const graph::Resource& resource) {
  // The unit symbol goes unchanged into the message comment and into the quantity field's comment.
  const std::string& unit = resource.unit.symbol;
  ProtoMessage message;
  message.name = to_pascal(resource.name);
  message.comments = {"KIV Resource: " + resource.name, "Unit: " + unit};
  message.fields.push_back(proto_field("string", "id", 1, "Unique identifier"));
  message.fields.push_back(proto_field("string", "name", 2, "Resource name"));
  message.fields.push_back(optional_proto_field("double", "quantity", 3, "Quantity in " + unit));
  message.fields.push_back(proto_field("string", "unit", 4, "Unit of measurement"));
  add_attribute_fields(resource.attributes, 5, message);
  return message;
}

// Services are keyed by the PascalCase of the target's name, so targets whose names convert alike
// share one service. Each passing flow appends one rpc, and response messages are made once all
// rpcs are known.
void add_services(const graph::Graph& graph, const ProtoProjectionOptions& options, ProtoFile& file) {
  for (const graph::Flow& flow : graph.all_flows()) {
    util::poll_cancellation();
    if (!passes(flow.namespace_name, options)) continue;
    const graph::Entity* target = graph.get_entity(flow.to_id);
    const graph::Resource* resource = graph.get_resource(flow.resource_id);
    if (target == nullptr || resource == nullptr) continue;
    const std::string resource_type = to_pascal(resource->name);
    // try_emplace creates the service and its comment only for the first flow that reaches that
    // name.
    auto [service, created] = file.services.try_emplace(to_pascal(target->name) + "Service");
    if (created) service->second.comments.push_back("gRPC service for " + target->name);
    service->second.rpcs.push_back(ProtoRpc{"Process" + resource_type, resource_type,
                                            resource_type + "Response", streaming_kind_of(flow)});
  }
  // The set makes one message per response name. Services are walked in name order, so the first
  // rpc with a given output in that order supplies the method named in the comment.
  std::set<std::string, std::less<>> responses;
  for (const auto& [name, service] : file.services) {
    for (const ProtoRpc& rpc : service.rpcs) {
      if (!responses.insert(rpc.output).second) continue;
      file.messages.push_back(response_message(rpc.output, rpc.method));
    }
  }
  // Sorting again places the response messages, and any governance messages, among the rest by
  // name.
  sort_messages(file.messages);
}

}  // namespace

// Reads the string attribute "streaming", ignoring case. A missing, non-string or unknown value
// gives Unary. For example, "Server_Streaming" gives ServerStreaming and "push" gives Unary.
StreamingKind streaming_kind_of(const graph::Flow& flow) {
  const Json* value = graph::find_attribute(flow.attributes, "streaming");
  if (value == nullptr || !value->is_string()) return StreamingKind::Unary;
  const std::string kind = util::to_lower(value->get_ref<const std::string&>());
  if (kind == "streaming" || kind == "server_streaming" || kind == "serverstreaming") {
    return StreamingKind::ServerStreaming;
  }
  if (kind == "client_streaming" || kind == "clientstreaming") return StreamingKind::ClientStreaming;
  if (kind == "bidirectional" || kind == "bidi" || kind == "duplex") return StreamingKind::Bidirectional;
  return StreamingKind::Unary;
}

ProtoFile build_proto_file(const graph::Graph& graph, const ProtoProjectionOptions& options) {
  ProtoFile file;
  file.package = options.package;
  file.projection_name = options.projection_name;
  file.source_namespace = options.namespace_filter;
  if (options.generated_at) file.generated_at = options.generated_at->to_rfc3339();
  for (const graph::Entity& entity : graph.all_entities()) {
    util::poll_cancellation();
    if (passes(entity.namespace_name, options)) file.messages.push_back(entity_message(entity));
  }
  for (const graph::Resource& resource : graph.all_resources()) {
    util::poll_cancellation();
    if (passes(resource.namespace_name, options)) file.messages.push_back(resource_message(resource));
  }
  // Messages are sorted before the governance messages are appended, so those two follow the
  // others unless add_services sorts again.
  sort_messages(file.messages);
  // Imports are gathered from entity and resource messages only. Governance and response messages
  // use scalar types only and would add none.
  file.imports = collect_imports(file.messages);
  if (options.include_governance) add_governance_messages(file.messages);
  if (options.include_services) add_services(graph, options, file);
  return file;
}

std::string export_protobuf(const graph::Graph& graph, const ProtoProjectionOptions& options) {
  return render_proto_file(build_proto_file(graph, options));
}

}  // namespace kiv::interchange
