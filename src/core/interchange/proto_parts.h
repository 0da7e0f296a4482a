// Pieces both proto3 projections build their files from: fields, the attribute field
// types, the governance and response messages, the imports of well-known types and the
// order of messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/proto_model.h"
#include "util/json.h"

namespace kiv::interchange {

// A field with one trailing comment (none when `comment` is empty).
ProtoField proto_field(std::string type, std::string name, uint32_t number, std::string comment = {});
ProtoField optional_proto_field(std::string type, std::string name, uint32_t number,
                                std::string comment = {});

// "bool", "int64" (signed and unsigned integers alike), "double" or "string".
std::string_view attribute_proto_type(const util::Json& value);

// PolicyViolation and MetricEvent.
void add_governance_messages(std::vector<ProtoMessage>& messages);

// The reply of an rpc: {bool success = 1; optional string message = 2;}.
ProtoMessage response_message(std::string name, std::string_view method);

// The import paths of the well-known types the messages use, sorted, each once.
std::vector<std::string> collect_imports(const std::vector<ProtoMessage>& messages);

// By name, keeping the order of equal names.
void sort_messages(std::vector<ProtoMessage>& messages);

}  // namespace kiv::interchange
