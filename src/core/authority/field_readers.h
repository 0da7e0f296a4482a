// Readers of the field types that authority records share: enumerations, timestamps,
// durations, JSON objects and the derived-fact lineage.
#pragma once

#include <vector>

#include "authority/enums.h"
#include "authority/pack_records.h"
#include "authority/request_records.h"
#include "util/duration.h"
#include "util/json_record.h"
#include "util/timestamp.h"

namespace kiv::authority::field_readers {

using Reader = util::JsonRecordReader;
using Node = util::JsonRecordReader::NodeIndex;
template <class T>
using Result = util::RecordResult<T>;

// Texts. A string without escapes is taken straight from the (already validated) JSON
// text; anything else goes through the record reader, with its error texts.
Result<std::string> text(const Reader& reader, Node node);
Result<std::vector<std::string>> texts(const Reader& reader, Node node);

Result<SourceClass> source_class(const Reader& reader, Node node);
Result<std::vector<SourceClass>> source_classes(const Reader& reader, Node node);
Result<PolicyModality> policy_modality(const Reader& reader, Node node);
Result<FinalDecision> final_decision(const Reader& reader, Node node);
// An RFC 3339 text; unparsable or out-of-range texts are refused with the parser's reason.
Result<util::Timestamp> timestamp(const Reader& reader, Node node);
// [seconds, nanoseconds], both non-negative, nanoseconds at most 999999999. Seconds
// beyond the signed 64-bit range are held as its maximum: either lies far outside any
// representable time, so they mean the same.
Result<util::Duration> duration(const Reader& reader, Node node);
// A JSON object, member by member.
Result<JsonMembers> json_members(const Reader& reader, Node node);
// A JSON object kept whole.
Result<util::Json> json_object(const Reader& reader, Node node);
Result<DerivedFactLineage> lineage(const Reader& reader, Node node);

// A list whose elements are read by `read_element(reader, node)`.
template <class T, class ReadElement>
auto list_of(ReadElement read_element) {
  return [read_element](const Reader& reader, Node node) -> Result<std::vector<T>> {
    return reader.read_list<T>(node, [&](Node element) { return read_element(reader, element); });
  };
}

}  // namespace kiv::authority::field_readers

namespace kiv::authority::field_tables {

// The vocabulary of the field tables in the record reader files.
using util::bind_field;
using util::FieldPresence;
using util::RecordField;
using Reader = util::JsonRecordReader;
using Node = Reader::NodeIndex;
namespace common = util::field_readers;
namespace fields = field_readers;

inline constexpr auto kRequired = FieldPresence::Required;
inline constexpr auto kOptional = FieldPresence::Optional;
inline constexpr auto kDefault = FieldPresence::Default;

}  // namespace kiv::authority::field_tables
