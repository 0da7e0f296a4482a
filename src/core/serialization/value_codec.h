// Binary forms of the values records are made of: JSON values, decimals, ids, durations,
// versions, dimensions, units and expression trees.
//
// - JSON: a tag byte (null, false, true, signed, unsigned, double, string, array,
//   object), then the value: zigzag or plain varint, eight bytes, a text, or a count and
//   the items (an object's keys before their values). Written and read with explicit
//   stacks. Reading refuses values nested deeper than kMaxJsonDepth containers: the
//   system never builds them (models nest at most 256 levels, JSON input 128), and the
//   rest of the core copies and compares JSON values recursively.
// - Decimal: a byte of sign (bit 0), the scale, and the 96-bit mantissa as two varints
//   (low 64 bits, high 32 bits); read through Decimal::from_parts, which rejects what no
//   decimal can hold.
// - Expression: its nodes in post-order (children before their parent), each a kind
//   byte and the node's own fields with a presence byte for optional children; read
//   with a stack of finished subtrees, so trees of any depth travel.
//
// Readers report failure through the ByteReader (byte_stream.h) and then return a zero
// value that the caller discards.
#pragma once

#include "graph/concept_id.h"
#include "graph/semantic_version.h"
#include "graph/units/dimension.h"
#include "graph/units/unit.h"
#include "policy/expression.h"
#include "serialization/byte_stream.h"
#include "util/decimal.h"
#include "util/duration.h"
#include "util/json.h"

namespace kiv::serialization {

inline constexpr size_t kMaxJsonDepth = 1024;

void write_json(ByteWriter& out, const util::Json& value);
util::Json read_json(ByteReader& in);
// A JSON object (attribute maps); anything else fails the read.
util::Json::object_t read_json_object(ByteReader& in);

void write_decimal(ByteWriter& out, const util::Decimal& value);
util::Decimal read_decimal(ByteReader& in);

void write_id(ByteWriter& out, const graph::ConceptId& id);
graph::ConceptId read_id(ByteReader& in);

void write_duration(ByteWriter& out, const util::Duration& value);
util::Duration read_duration(ByteReader& in);

void write_version(ByteWriter& out, const graph::SemanticVersion& version);
graph::SemanticVersion read_version(ByteReader& in);

void write_dimension(ByteWriter& out, const graph::Dimension& dimension);
graph::Dimension read_dimension(ByteReader& in);

void write_unit(ByteWriter& out, const graph::Unit& unit);
graph::Unit read_unit(ByteReader& in);

void write_expression(ByteWriter& out, const policy::Expression& expression);
policy::Expression read_expression(ByteReader& in);

// A byte holding an enumeration's ordinal, checked against the number of members.
template <class Enum>
void write_enum(ByteWriter& out, Enum value) {
  out.byte(static_cast<uint8_t>(value));
}
template <class Enum>
Enum read_enum(ByteReader& in, size_t member_count) {
  const uint8_t ordinal = in.byte();
  if (ordinal >= member_count) in.fail("an enumeration member is out of range");
  return static_cast<Enum>(ordinal < member_count ? ordinal : 0);
}

// Optional values: a presence flag, then the value.
template <class T, class Write>
void write_optional(ByteWriter& out, const std::optional<T>& value, Write&& write) {
  out.boolean(value.has_value());
  if (value) write(out, *value);
}
template <class Read>
auto read_optional(ByteReader& in, Read&& read) -> std::optional<decltype(read(in))> {
  if (!in.boolean()) return std::nullopt;
  return read(in);
}

inline void write_text(ByteWriter& out, const std::string& text) {
  out.text(text);
}
inline std::string read_text(ByteReader& in) {
  return in.text();
}

}  // namespace kiv::serialization
