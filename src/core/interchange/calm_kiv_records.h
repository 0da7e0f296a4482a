// The records of a graph that CALM has no place for (resources, resource instances, roles,
// relations, entity instances, patterns, policies, metrics, mappings, projections, concept
// changes, declared units and dimensions), as the JSON values a standard CALM document
// keeps under "kiv:" keys, and back.
//
// Each record is an object holding every field of the record under the field's own name
// ("id", "name", "namespace", ...; optional fields left out when absent), so that reading
// it gives back an equal record, id included. Ids, decimals and versions are texts, units
// are Unit::to_json, durations {"nanos", "seconds"}. An expression is its JSON input form
// (policy/expression_json_input.h) when that nests shallowly enough to be read back inside
// the document; else {"input_json": that form's text} when the text can be read back on its
// own; else (trees only source files give) its source text (expression_source.h), which
// nests no deeper than the expression's own source did.
//
// Readers fail with "{place}: `{field}` is missing" or "{place}: `{field}` is not {what}"
// (or the error of the field's own reader), where `place` names the record in the
// document ("kiv:policies[3]").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "util/decimal.h"
#include "util/json.h"

namespace kiv::interchange {

template <class T>
using RecordRead = std::expected<T, std::string>;

util::Json to_record(const graph::Unit& unit);
util::Json to_record(const graph::Dimension& dimension);
util::Json to_record(const graph::Resource& resource);
util::Json to_record(const graph::ResourceInstance& instance);
util::Json to_record(const graph::Role& role);
util::Json to_record(const graph::Relation& relation);
util::Json to_record(const graph::Instance& instance);
util::Json to_record(const graph::Pattern& pattern);
util::Json to_record(const policy::Policy& policy);
util::Json to_record(const graph::Metric& metric);
util::Json to_record(const graph::Mapping& mapping);
util::Json to_record(const graph::Projection& projection);
util::Json to_record(const graph::ConceptChange& change);

// Reads a record of type T from `value`, naming it `place` in errors.
template <class T>
RecordRead<T> from_record(const util::Json& value, std::string_view place);

template <>
RecordRead<graph::Unit> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Dimension> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Resource> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::ResourceInstance> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Role> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Relation> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Instance> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Pattern> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<policy::Policy> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Metric> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Mapping> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::Projection> from_record(const util::Json& value, std::string_view place);
template <>
RecordRead<graph::ConceptChange> from_record(const util::Json& value, std::string_view place);

// The expression as a record holds it, and back.
util::Json expression_record(const policy::Expression& expression);
RecordRead<policy::Expression> expression_from_record(const util::Json& value, std::string_view place);

// The fields of a record object, read with the messages above. Also used for the "kiv:"
// members of nodes and relationships.
class RecordFields {
 public:
  // `object` must outlive the reader; a value that is not an object reads as one without
  // members after `is_object()` has reported it.
  RecordFields(const util::Json& object, std::string_view place);

  bool is_object() const { return object_ != nullptr; }
  const std::string& place() const { return place_; }
  // The member, or null when absent.
  const util::Json* find(std::string_view key) const;

  RecordRead<std::string> text(std::string_view key) const;
  RecordRead<std::optional<std::string>> optional_text(std::string_view key) const;
  RecordRead<graph::ConceptId> id(std::string_view key) const;
  RecordRead<std::optional<graph::ConceptId>> optional_id(std::string_view key) const;
  RecordRead<bool> boolean(std::string_view key) const;
  RecordRead<int32_t> int32(std::string_view key) const;
  RecordRead<util::Decimal> decimal(std::string_view key) const;
  RecordRead<std::optional<util::Decimal>> optional_decimal(std::string_view key) const;
  // An object of any members; absent reads as empty.
  RecordRead<graph::AttributeMap> members(std::string_view key) const;
  RecordRead<std::vector<std::string>> texts(std::string_view key) const;

  std::string missing(std::string_view key) const;
  std::string not_a(std::string_view key, std::string_view what) const;

 private:
  const util::Json::object_t* object_;
  std::string place_;
};

}  // namespace kiv::interchange
