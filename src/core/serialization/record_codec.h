// Binary forms of records: the graph's primitives, policies and metrics, evaluation
// results, units, dimensions, expressions and WindowSpec values, each a `Codec<T>` with the
// payload kind it travels as.
//
// `encode(value)` seals a value in its envelope (envelope.h); `decode<T>(payload)` opens
// and reads it, and gives the reason when the payload is not an intact value of that kind
// (a wrong kind, another format version, a corrupted byte, a value out of range, bytes
// left over). Decoding never trusts the input: every count and value is checked, so a
// damaged payload is an error, not a crash.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "graph/primitives/concept_change.h"
#include "graph/primitives/entity.h"
#include "graph/primitives/flow.h"
#include "graph/primitives/instance.h"
#include "graph/primitives/mapping.h"
#include "graph/primitives/metric.h"
#include "graph/primitives/pattern.h"
#include "graph/primitives/projection.h"
#include "graph/primitives/relation.h"
#include "graph/primitives/resource.h"
#include "graph/primitives/resource_instance.h"
#include "graph/primitives/role.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/normalization/normalize.h"
#include "policy/policy.h"
#include "serialization/byte_stream.h"
#include "serialization/envelope.h"

namespace kiv::serialization {

template <class T>
struct Codec;

#define KIV_CODEC(Type, Kind)                              \
  template <>                                              \
  struct Codec<Type> {                                     \
    static constexpr PayloadKind kind = PayloadKind::Kind; \
    static void write(ByteWriter& out, const Type& value); \
    static Type read(ByteReader& in);                      \
  };

KIV_CODEC(graph::Entity, Entity)
KIV_CODEC(graph::Role, Role)
KIV_CODEC(graph::Resource, Resource)
KIV_CODEC(graph::Flow, Flow)
KIV_CODEC(graph::ResourceInstance, ResourceInstance)
KIV_CODEC(graph::Instance, Instance)
KIV_CODEC(graph::Relation, Relation)
KIV_CODEC(graph::Mapping, Mapping)
KIV_CODEC(graph::Projection, Projection)
KIV_CODEC(graph::Unit, Unit)
KIV_CODEC(graph::Dimension, Dimension)
KIV_CODEC(policy::Expression, Expression)
KIV_CODEC(policy::NormalizedExpression, NormalizedExpression)
KIV_CODEC(policy::EvaluationResult, EvaluationResult)
KIV_CODEC(policy::Violation, Violation)
KIV_CODEC(policy::WindowSpec, WindowSpec)

#undef KIV_CODEC

// The records that only travel inside a graph (graph_codec.h).
void write_pattern(ByteWriter& out, const graph::Pattern& pattern);
graph::Pattern read_pattern(ByteReader& in);
void write_concept_change(ByteWriter& out, const graph::ConceptChange& change);
graph::ConceptChange read_concept_change(ByteReader& in);
void write_policy(ByteWriter& out, const policy::Policy& policy);
policy::Policy read_policy(ByteReader& in);
void write_metric(ByteWriter& out, const graph::Metric& metric);
graph::Metric read_metric(ByteReader& in);

// A payload of `kind` whose body `write(ByteWriter&)` writes.
template <class Write>
std::string seal(PayloadKind kind, Write&& write) {
  std::string out = start_payload(kind);
  ByteWriter writer(out);
  write(writer);
  finish_payload(out);
  return out;
}

// What `read(ByteReader&)` reads from the body of a payload of `kind`, or why it cannot:
// the envelope's verdict, the reader's first failure, or bytes left after the value.
template <class Read>
auto unseal(std::string_view payload, PayloadKind kind, Read&& read)
    -> std::expected<decltype(read(std::declval<ByteReader&>())), std::string> {
  auto body = open_payload(payload, kind);
  if (!body) return std::unexpected(std::move(body.error()));
  ByteReader in(*body);
  auto value = read(in);
  if (in.ok() && !in.at_end()) in.fail("there are bytes after the value");
  if (!in.ok()) return std::unexpected(in.error());
  return value;
}

template <class T>
std::string encode(const T& value) {
  return seal(Codec<T>::kind, [&](ByteWriter& out) { Codec<T>::write(out, value); });
}

template <class T>
std::expected<T, std::string> decode(std::string_view payload) {
  return unseal(payload, Codec<T>::kind, [](ByteReader& in) { return Codec<T>::read(in); });
}

}  // namespace kiv::serialization
