// Reading fixed-layout records from JSON text, with the error texts of the JSON reader.
//
// Rules shared by every record of the system:
// - a record is an object whose keys may come in any order; unknown keys are ignored; a
//   key given twice is "duplicate field `k`"; a missing required key is
//   "missing field `k`" (checked in declaration order, reported at the object's end);
// - a record may also be an array of its field values in declaration order (then every
//   field is needed: "invalid length {n}, expected struct {Name} with {m} elements");
// - optional fields may be absent or null; fields with a default may be absent;
// - wrong JSON types are "invalid type: {found}, expected {expected}", integers out of
//   range "invalid value: integer `{n}`, expected {type}", unknown enumeration spellings
//   "unknown variant `{v}`, expected one of `a`, `b`" (or "expected `a` or `b`").
// Every error ends with " at line {line} column {column}".
//
// Usage: parse the text into a JsonTree, wrap it in a JsonRecordReader, and describe each
// record with a table of RecordField entries whose `read` functions call the typed
// readers below on the field's node.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.h"
#include "util/json_tree.h"

namespace kiv::util {

struct RecordError {
  std::string message;  // "{problem} at line {line} column {column}"
};

template <class T>
using RecordResult = std::expected<T, RecordError>;

class JsonRecordReader {
 public:
  using NodeIndex = uint32_t;

  explicit JsonRecordReader(const JsonTree& tree) : tree_(tree) {}
  const JsonTree& tree() const { return tree_; }
  NodeIndex root() const { return tree_.root(); }
  bool is_null(NodeIndex node) const { return tree_.node(node).kind == JsonTree::Kind::Null; }

  RecordResult<std::string> read_string(NodeIndex node) const;
  RecordResult<bool> read_bool(NodeIndex node) const;
  RecordResult<uint64_t> read_u64(NodeIndex node) const;
  RecordResult<uint32_t> read_u32(NodeIndex node) const;
  RecordResult<int64_t> read_i64(NodeIndex node) const;
  RecordResult<int32_t> read_i32(NodeIndex node) const;
  RecordResult<double> read_f64(NodeIndex node) const;
  // Any JSON value, as it stands.
  RecordResult<Json> read_json(NodeIndex node) const;
  // A string that must be one of `spellings`; the result is its position in the list.
  RecordResult<size_t> read_enum(NodeIndex node, std::span<const std::string_view> spellings) const;

  // Arrays: each element through `read_element`.
  template <class T, class Fn>
  RecordResult<std::vector<T>> read_list(NodeIndex node, Fn&& read_element) const {
    if (auto error = expect_kind(node, JsonTree::Kind::Array, "a sequence")) return std::unexpected(*error);
    std::vector<T> items;
    const auto count = tree_.node(node).child_count;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      RecordResult<T> item = read_element(tree_.element(node, i));
      if (!item) return std::unexpected(item.error());
      items.push_back(std::move(*item));
    }
    return items;
  }

  // Objects as maps from key to value (a later duplicate key wins).
  template <class T, class Fn>
  RecordResult<std::map<std::string, T>> read_map(NodeIndex node, Fn&& read_value) const {
    if (auto error = expect_kind(node, JsonTree::Kind::Object, "a map")) return std::unexpected(*error);
    std::map<std::string, T> items;
    for (uint32_t i = 0; i < tree_.node(node).child_count; ++i) {
      const JsonTree::Member& member = tree_.member(node, i);
      RecordResult<T> item = read_value(member.value);
      if (!item) return std::unexpected(item.error());
      items.insert_or_assign(std::string(member.key), std::move(*item));
    }
    return items;
  }

  // Null gives nullopt, anything else goes through `read_value`.
  template <class Fn>
  auto read_optional(NodeIndex node, Fn&& read_value) const
      -> RecordResult<std::optional<typename std::invoke_result_t<Fn, NodeIndex>::value_type>> {
    if (is_null(node)) return std::nullopt;
    auto value = read_value(node);
    if (!value) return std::unexpected(value.error());
    return std::optional(std::move(*value));
  }

  // The error texts, for readers of special shapes.
  RecordError error_at(std::string_view problem, size_t offset) const;
  // "invalid type: {found}, expected {expected}" positioned like the JSON reader would.
  RecordError invalid_type(NodeIndex node, std::string_view expected) const;
  // The description of a node's value in "invalid type" messages ("integer `5`", "map").
  std::string describe(NodeIndex node) const;
  // An error unless the node has this kind.
  std::optional<RecordError> expect_kind(NodeIndex node, JsonTree::Kind kind,
                                         std::string_view expected) const;

 private:
  template <class T>
  RecordResult<T> read_integer(NodeIndex node, std::string_view type_name) const;

  const JsonTree& tree_;
};

enum class FieldPresence { Required, Optional, Default };

template <class Record>
struct RecordField {
  std::string_view key;
  FieldPresence presence;
  // Reads the field's node into the record; null for an Optional field never reaches it.
  std::function<RecordResult<void>(const JsonRecordReader&, JsonRecordReader::NodeIndex, Record&)> read;
};

// A field stored in `member` from the value `read(reader, node)` returns; the member may
// be the value's type or an optional of it.
template <class Record, class Member, class ReadFn>
RecordField<Record> bind_field(std::string_view key, FieldPresence presence, Member Record::*member,
                               ReadFn read) {
  return {key, presence,
          [member, read](const JsonRecordReader& reader, JsonRecordReader::NodeIndex node,
                         Record& record) -> RecordResult<void> {
            auto value = read(reader, node);
            if (!value) return std::unexpected(value.error());
            record.*member = std::move(*value);
            return {};
          }};
}

// Readers of the common field types, for bind_field.
namespace field_readers {
inline RecordResult<std::string> string(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_string(n);
}
inline RecordResult<bool> boolean(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_bool(n);
}
inline RecordResult<uint64_t> u64(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_u64(n);
}
inline RecordResult<uint32_t> u32(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_u32(n);
}
inline RecordResult<int64_t> i64(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_i64(n);
}
inline RecordResult<int32_t> i32(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_i32(n);
}
inline RecordResult<double> f64(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_f64(n);
}
inline RecordResult<Json> json(const JsonRecordReader& r, JsonRecordReader::NodeIndex n) {
  return r.read_json(n);
}
inline RecordResult<std::vector<std::string>> strings(const JsonRecordReader& r,
                                                      JsonRecordReader::NodeIndex n) {
  return r.read_list<std::string>(n, [&](JsonRecordReader::NodeIndex e) { return r.read_string(e); });
}
}  // namespace field_readers

// Error texts and lookups shared by every record type.
namespace record_detail {

// The fields of a record seen so far: a bit per field, kept inline for records of up to
// 128 fields.
class FieldSet {
 public:
  explicit FieldSet(size_t size) {
    if (size > kInline * 64) overflow_.resize((size + 63) / 64);
  }
  bool contains(size_t index) const { return (words()[index / 64] >> (index % 64)) & 1U; }
  void insert(size_t index) { words()[index / 64] |= uint64_t{1} << (index % 64); }

 private:
  static constexpr size_t kInline = 2;
  uint64_t* words() { return overflow_.empty() ? inline_ : overflow_.data(); }
  const uint64_t* words() const { return overflow_.empty() ? inline_ : overflow_.data(); }
  uint64_t inline_[kInline] = {};
  std::vector<uint64_t> overflow_;
};
RecordError duplicate_field(const JsonRecordReader& reader, const JsonTree::Member& member);
RecordError missing_field(const JsonRecordReader& reader, JsonRecordReader::NodeIndex object,
                          std::string_view key);
RecordError too_few_elements(const JsonRecordReader& reader, JsonRecordReader::NodeIndex array, size_t given,
                             std::string_view struct_name, size_t field_count);
RecordError too_many_elements(const JsonRecordReader& reader, JsonRecordReader::NodeIndex array,
                              size_t first_extra);

}  // namespace record_detail

// Reads one record (object or array form) described by `fields`; `record` starts with
// the defaults and receives each field that is present. Fields are read as they come in
// the text, so the first problem in text order is the one reported; missing fields are
// checked last.
template <class Record>
RecordResult<Record> read_record(const JsonRecordReader& reader, JsonRecordReader::NodeIndex node,
                                 std::string_view struct_name, std::span<const RecordField<Record>> fields,
                                 Record record = Record{}) {
  auto read_field = [&](size_t index, JsonRecordReader::NodeIndex value) -> RecordResult<void> {
    const RecordField<Record>& field = fields[index];
    if (field.presence == FieldPresence::Optional && reader.is_null(value)) return {};
    return field.read(reader, value, record);
  };
  const JsonTree& tree = reader.tree();
  const JsonTree::Node& shape = tree.node(node);
  if (shape.kind == JsonTree::Kind::Array) {
    for (size_t index = 0; index < fields.size(); ++index) {
      if (index >= shape.child_count) {
        return std::unexpected(
            record_detail::too_few_elements(reader, node, index, struct_name, fields.size()));
      }
      RecordResult<void> done = read_field(index, tree.element(node, static_cast<uint32_t>(index)));
      if (!done) return std::unexpected(done.error());
    }
    if (shape.child_count > fields.size()) {
      return std::unexpected(record_detail::too_many_elements(reader, node, fields.size()));
    }
    return record;
  }
  if (shape.kind != JsonTree::Kind::Object) {
    return std::unexpected(reader.invalid_type(node, std::string("struct ") + std::string(struct_name)));
  }
  record_detail::FieldSet seen(fields.size());
  for (uint32_t position = 0; position < shape.child_count; ++position) {
    const JsonTree::Member& member = tree.member(node, position);
    size_t index = 0;
    while (index < fields.size() && fields[index].key != member.key) ++index;
    if (index == fields.size()) continue;
    if (seen.contains(index)) return std::unexpected(record_detail::duplicate_field(reader, member));
    seen.insert(index);
    RecordResult<void> done = read_field(index, member.value);
    if (!done) return std::unexpected(done.error());
  }
  for (size_t index = 0; index < fields.size(); ++index) {
    if (!seen.contains(index) && fields[index].presence == FieldPresence::Required) {
      return std::unexpected(record_detail::missing_field(reader, node, fields[index].key));
    }
  }
  return record;
}

// The whole text as one record: reader errors of the text itself come first.
template <class Record>
RecordResult<Record> read_record_text(std::string_view text, std::string_view struct_name,
                                      std::span<const RecordField<Record>> fields, Record record = Record{}) {
  auto tree = JsonTree::parse(text);
  if (!tree) return std::unexpected(RecordError{tree.error().message});
  JsonRecordReader reader(*tree);
  return read_record(reader, reader.root(), struct_name, fields, std::move(record));
}

}  // namespace kiv::util
