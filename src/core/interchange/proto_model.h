// The file model of the proto3 projection: header values, imports, messages and gRPC
// services, built from a graph first and rendered as schema text afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::interchange {

enum class StreamingKind { Unary, ServerStreaming, ClientStreaming, Bidirectional };

struct ProtoField {
  bool optional = false;
  bool repeated = false;
  // A proto3 scalar ("string", "int64", ...), "map<{key}, {value}>" or a message name.
  std::string type;
  std::string name;
  uint32_t number = 0;
  std::vector<std::string> comments;
};

struct ProtoMessage {
  std::string name;
  std::vector<std::string> comments;
  std::vector<ProtoField> fields;
};

struct ProtoRpc {
  std::string method;
  std::string input;
  std::string output;
  StreamingKind streaming = StreamingKind::Unary;
};

struct ProtoService {
  std::vector<std::string> comments;
  std::vector<ProtoRpc> rpcs;
};

struct ProtoFile {
  std::string package;
  // No package statement at all when the package is empty ("package ;" otherwise).
  bool omit_empty_package = false;
  std::string syntax = "proto3";
  std::string projection_name;
  std::string source_namespace;
  std::optional<std::string> version;
  std::string generated_at;
  std::vector<std::string> imports;  // sorted, no duplicates
  std::vector<ProtoMessage> messages;
  std::map<std::string, ProtoService> services;  // by name
};

}  // namespace kiv::interchange
