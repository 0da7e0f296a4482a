// Readers of the shared field types of authority records.
#include "authority/field_readers.h"

#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace kiv::authority::field_readers {
namespace {

using util::FieldPresence;
using util::RecordField;
namespace common = util::field_readers;

// The characters between the quotes of a string node that has no escapes.
std::optional<std::string_view> plain_string(const Reader& reader, Node node) {
  // Anything other than a string node gives nullopt, so the caller falls back to the record
  // reader, which produces the type error.
  if (reader.tree().node(node).kind != util::JsonTree::Kind::String) return std::nullopt;
  std::string_view quoted = reader.tree().text_of(node);
  // The node's text includes its surrounding quotes, so dropping one character from each end
  // leaves the raw contents; for example, "\"abc\"" gives abc.
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  // Any backslash sends the text to the record reader, which decodes escapes; the raw contents
  // would still hold them.
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

// An enumerator's value is its index in `spellings`, so each spelling table must follow its enum's
// declaration order. A plain exact match returns at once; escaped text and unknown spellings go to
// read_enum, which supplies the decoding and the error text.
template <class Enum, size_t N>
Result<Enum> enumeration(const Reader& reader, Node node, const std::array<std::string_view, N>& spellings) {
  if (auto plain = plain_string(reader, node)) {
    for (size_t index = 0; index < N; ++index) {
      if (spellings[index] == *plain) return static_cast<Enum>(index);
    }
  }
  auto index = reader.read_enum(node, spellings);
  if (!index) return std::unexpected(index.error());
  return static_cast<Enum>(*index);
}

// The duration as its two numbers, before the range rules are applied.
struct DurationParts {
  // Both parts are unsigned, so a negative number is refused by the u64 and u32 readers before the
  // range rules below run.
  uint64_t seconds = 0;
  uint32_t nanos = 0;
};

constexpr uint32_t kMaxNanos = 999'999'999;

}  // namespace

Result<std::string> text(const Reader& reader, Node node) {
  if (auto plain = plain_string(reader, node)) return std::string(*plain);
  return reader.read_string(node);
}

Result<std::vector<std::string>> texts(const Reader& reader, Node node) {
  return reader.read_list<std::string>(node, [&](Node element) { return text(reader, element); });
}

Result<SourceClass> source_class(const Reader& reader, Node node) {
  return enumeration<SourceClass>(reader, node, kSourceClassSpellings);
}

Result<std::vector<SourceClass>> source_classes(const Reader& reader, Node node) {
  return reader.read_list<SourceClass>(node, [&](Node element) { return source_class(reader, element); });
}

Result<PolicyModality> policy_modality(const Reader& reader, Node node) {
  return enumeration<PolicyModality>(reader, node, kPolicyModalitySpellings);
}

Result<FinalDecision> final_decision(const Reader& reader, Node node) {
  return enumeration<FinalDecision>(reader, node, kFinalDecisionSpellings);
}

Result<util::Timestamp> timestamp(const Reader& reader, Node node) {
  auto written = text(reader, node);
  if (!written) return std::unexpected(written.error());
  auto parsed = util::Timestamp::parse(*written);
  // The parser's reason is reported at the end position of the timestamp node.
  if (!parsed) return std::unexpected(reader.error_at(parsed.error().message, reader.tree().node(node).end));
  return *parsed;
}

Result<util::Duration> duration(const Reader& reader, Node node) {
  if (reader.tree().node(node).kind != util::JsonTree::Kind::Array) {
    return std::unexpected(reader.invalid_type(node, "a duration [seconds, nanoseconds]"));
  }
  // The two-element array is read as a record whose required fields are secs and nanos. The table
  // is built once, on the first call.
  static const std::array<RecordField<DurationParts>, 2> fields = {
      util::bind_field("secs", FieldPresence::Required, &DurationParts::seconds, common::u64),
      util::bind_field("nanos", FieldPresence::Required, &DurationParts::nanos, common::u32),
  };
  auto parts = util::read_record<DurationParts>(reader, node, "Duration", fields);
  if (!parts) return std::unexpected(parts.error());
  // For example, [5, 1000000000] is refused, and the error points at the end of the second
  // element.
  if (parts->nanos > kMaxNanos) {
    const Node nanos_node = reader.tree().element(node, 1);
    return std::unexpected(reader.error_at(
        fmt::format("invalid value: integer `{}`, expected nanoseconds at most {}", parts->nanos, kMaxNanos),
        reader.tree().node(nanos_node).end));
  }
  constexpr uint64_t kMaxSeconds = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // [18446744073709551615, 0] is held as int64 max seconds; any value up to that limit is kept as
  // it is.
  const int64_t seconds = static_cast<int64_t>(parts->seconds > kMaxSeconds ? kMaxSeconds : parts->seconds);
  // The cast cannot overflow, since nanos is at most 999999999 here, below the int32 maximum.
  return util::Duration{seconds, static_cast<int32_t>(parts->nanos)};
}

// Each member value is read as arbitrary JSON.
Result<JsonMembers> json_members(const Reader& reader, Node node) {
  return reader.read_map<util::Json>(node, [&](Node value) { return reader.read_json(value); });
}

Result<util::Json> json_object(const Reader& reader, Node node) {
  // The kind is checked first so that anything but an object is refused with "a map", since
  // read_json alone would accept any JSON value.
  if (auto error = reader.expect_kind(node, util::JsonTree::Kind::Object, "a map")) {
    return std::unexpected(*error);
  }
  return reader.read_json(node);
}

Result<DerivedFactLineage> lineage(const Reader& reader, Node node) {
  using L = DerivedFactLineage;
  // All seven fields are required. The table is built once, and it reuses this file's readers, so
  // the lineage's texts and classes follow the same rules as the fields above.
  static const std::array<RecordField<L>, 7> fields = {
      util::bind_field("transform_id", FieldPresence::Required, &L::transform_id, text),
      util::bind_field("transform_version", FieldPresence::Required, &L::transform_version, text),
      util::bind_field("transform_hash", FieldPresence::Required, &L::transform_hash, text),
      util::bind_field("input_fact_paths", FieldPresence::Required, &L::input_fact_paths, texts),
      util::bind_field("input_source_classes", FieldPresence::Required, &L::input_source_classes,
                       source_classes),
      util::bind_field("effective_trust", FieldPresence::Required, &L::effective_trust, source_class),
      util::bind_field("trust_upgrade_applied", FieldPresence::Required, &L::trust_upgrade_applied,
                       common::boolean),
  };
  return util::read_record<L>(reader, node, "DerivedFactLineage", fields);
}

}  // namespace kiv::authority::field_readers
