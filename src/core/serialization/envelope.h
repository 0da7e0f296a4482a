// The envelope of every binary form the system writes for values that travel (pickled
// Python objects, copies sent to other processes):
//
//   "KIVB"  format version (2 bytes, little-endian)  kind (1 byte)  body  XXH64 (8 bytes)
//
// The checksum covers everything before it, so a flipped or missing byte is found before
// the body is read; the version is checked first, so data from a newer format is refused
// with a message that says so rather than misread. The body's layout belongs to its kind
// (record_codec.h, graph_codec.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::serialization {

inline constexpr uint16_t kFormatVersion = 1;

// What a payload holds. Values are part of the format: never renumber, only append.
enum class PayloadKind : uint8_t {
  Graph = 1,
  Entity,
  Role,
  Resource,
  Flow,
  ResourceInstance,
  Instance,
  Relation,
  Mapping,
  Projection,
  Unit,
  Dimension,
  Expression,
  NormalizedExpression,
  EvaluationResult,
  Violation,
  WindowSpec,
  NamespaceBinding,
  SemanticPack,
  SemanticValidationResult,
  AuthorityEnvironment,
};

// The envelope around `body` (which the caller wrote after `start_payload`).
// Usage: std::string out = start_payload(kind); ...append the body...; finish_payload(out);
std::string start_payload(PayloadKind kind);
void finish_payload(std::string& payload);

// The body of `payload` when it is an intact payload of this format version and kind;
// otherwise why not ("not kiv_dsl data", "format version 2 is not supported ...", "it
// holds a Graph", "the data is corrupted (checksum mismatch)").
std::expected<std::string_view, std::string> open_payload(std::string_view payload, PayloadKind kind);

// "Graph", "Entity", ...
std::string_view name_of(PayloadKind kind);

}  // namespace kiv::serialization
