// Fields, governance and response messages, imports and message order of the proto3
// projections.
#include "interchange/proto_parts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

namespace kiv::interchange {
namespace {

// Maps a well-known type name to its import path by linear search. Any other type, including
// scalars and the file's own messages, gives an empty view.
std::string_view import_path_of(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kWellKnown = {{
      {"google.protobuf.Timestamp", "google/protobuf/timestamp.proto"},
      {"google.protobuf.Duration", "google/protobuf/duration.proto"},
      {"google.protobuf.Any", "google/protobuf/any.proto"},
      {"google.protobuf.Struct", "google/protobuf/struct.proto"},
      {"google.protobuf.Value", "google/protobuf/struct.proto"},
      {"google.protobuf.ListValue", "google/protobuf/struct.proto"},
      {"google.protobuf.Empty", "google/protobuf/empty.proto"},
      {"google.protobuf.Int32Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.Int64Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.UInt32Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.UInt64Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.FloatValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.DoubleValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.BoolValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.StringValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.BytesValue", "google/protobuf/wrappers.proto"},
  }};
  for (const auto& [name, path] : kWellKnown) {
    if (name == type) return path;
  }
  return {};
}

}  // namespace

ProtoField proto_field(std::string type, std::string name, uint32_t number, std::string comment) {
  ProtoField result;
  result.type = std::move(type);
  result.name = std::move(name);
  result.number = number;
  // An empty comment adds no comment line, which is what the default argument gives.
  if (!comment.empty()) result.comments.push_back(std::move(comment));
  return result;
}

ProtoField optional_proto_field(std::string type, std::string name, uint32_t number, std::string comment) {
  ProtoField result = proto_field(std::move(type), std::move(name), number, std::move(comment));
  // This differs from proto_field only in the optional flag; callers choose it for fields that may
  // be absent.
  result.optional = true;
  return result;
}

std::string_view attribute_proto_type(const util::Json& value) {
  if (value.is_boolean()) return "bool";
  // Integers are checked before is_number, which is also true for them. Arrays, objects, null and
  // strings all fall through to "string".
  if (value.is_number_integer()) return "int64";  // signed and unsigned integers alike
  if (value.is_number()) return "double";
  return "string";
}

void sort_messages(std::vector<ProtoMessage>& messages) {
  // A stable sort by name, so messages with equal names keep the order in which they were added.
  std::ranges::stable_sort(messages, {}, &ProtoMessage::name);
}

std::vector<std::string> collect_imports(const std::vector<ProtoMessage>& messages) {
  // The set yields the paths sorted and each only once; std::less<> lets it compare without
  // building strings.
  std::set<std::string, std::less<>> paths;
  for (const ProtoMessage& message : messages) {
    for (const ProtoField& each : message.fields) {
      std::string_view path = import_path_of(each.type);
      // A field of a scalar or file-local type gives an empty path and adds nothing.
      if (!path.empty()) paths.emplace(path);
    }
  }
  return {paths.begin(), paths.end()};
}

// Appends PolicyViolation and then MetricEvent, with fixed field names and numbers starting at 1.
// Only MetricEvent's unit is optional, and every field is scalar, so these messages need no
// imports.
void add_governance_messages(std::vector<ProtoMessage>& messages) {
  ProtoMessage violation;
  violation.name = "PolicyViolation";
  violation.comments = {"Represents a policy violation event"};
  violation.fields = {proto_field("string", "policy_name", 1, "Name of the violated policy"),
                      proto_field("string", "entity_id", 2, "ID of the entity that violated the policy"),
                      proto_field("string", "severity", 3, "Severity level (error, warn, info)"),
                      proto_field("string", "message", 4, "Human-readable violation message"),
                      proto_field("string", "timestamp", 5, "When the violation occurred")};
  ProtoMessage metric;
  metric.name = "MetricEvent";
  metric.comments = {"Represents a metric measurement event"};
  metric.fields = {proto_field("string", "metric_name", 1, "Name of the metric"),
                   proto_field("double", "value", 2, "Measured value"),
                   optional_proto_field("string", "unit", 3, "Unit of measurement"),
                   proto_field("string", "timestamp", 4, "When the measurement was taken")};
  messages.push_back(std::move(violation));
  messages.push_back(std::move(metric));
}

// Builds the reply to an rpc. name becomes the message name, and method appears only in its
// comment.
ProtoMessage response_message(std::string name, std::string_view method) {
  ProtoMessage response;
  response.name = std::move(name);
  response.comments = {"Response message for " + std::string(method)};
  // The success field has no comment and is not optional, so it is always present in the reply.
  // The message field is optional.
  response.fields = {proto_field("bool", "success", 1), optional_proto_field("string", "message", 2)};
  return response;
}

}  // namespace kiv::interchange
