// Reading pack records from JSON text: keys in any order, unknown keys ignored, duplicate
// and missing required keys refused, defaults applied, enumeration spellings checked.
//
// Two readers are generated from each record's schema. The fast one reads well-formed
// records in a single pass straight into the record; whenever it meets anything it does
// not accept it gives up, and the shared record reader reads the text again and reports
// the positioned error ("missing field `x` at line L column C"), or reads a form the fast
// one leaves to it (records written as arrays). Both accept exactly the same texts with
// the same results; only the shared reader's error texts are ever shown.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "packs/enums.h"
#include "packs/fast_json.h"
#include "packs/record_schemas.h"
#include "util/json_record.h"
#include "util/json_tree.h"

namespace kiv::packs {

using RecordNode = util::JsonRecordReader::NodeIndex;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// ---- the shared record reader ----------------------------------------------------------

template <SchemaRecord Record>
util::RecordResult<Record> read_record_node(const util::JsonRecordReader& reader, RecordNode node);

// A value of type Value at `node`.
template <class Value>
util::RecordResult<Value> read_node_value(const util::JsonRecordReader& reader, RecordNode node) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return reader.read_string(node);
  } else if constexpr (std::is_same_v<Value, bool>) {
    return reader.read_bool(node);
  } else if constexpr (std::is_same_v<Value, uint64_t>) {
    return reader.read_u64(node);
  } else if constexpr (std::is_same_v<Value, uint32_t>) {
    return reader.read_u32(node);
  } else if constexpr (std::is_same_v<Value, int32_t>) {
    return reader.read_i32(node);
  } else if constexpr (std::is_enum_v<Value>) {
    auto ordinal = reader.read_enum(node, EnumTraits<Value>::spellings);
    if (!ordinal) return std::unexpected(ordinal.error());
    return static_cast<Value>(*ordinal);
  } else if constexpr (is_vector<Value>::value) {
    using Item = typename Value::value_type;
    return reader.read_list<Item>(node, [&](RecordNode item) { return read_node_value<Item>(reader, item); });
  } else {
    return read_record_node<Value>(reader, node);
  }
}

template <class SchemaField>
auto shared_field(SchemaField schema_field) {
  using Value = typename SchemaField::Value;
  using Read = typename schema::unwrap_optional<Value>::type;
  static constexpr util::FieldPresence kPresence[] = {
      util::FieldPresence::Required, util::FieldPresence::Optional, util::FieldPresence::Default};
  return util::bind_field(schema_field.key, kPresence[static_cast<int>(schema_field.presence)],
                          SchemaField::member, [](const util::JsonRecordReader& reader, RecordNode node) {
                            return read_node_value<Read>(reader, node);
                          });
}

template <SchemaRecord Record>
util::RecordResult<Record> read_record_node(const util::JsonRecordReader& reader, RecordNode node) {
  static const auto table = std::apply(
      [](auto... fields) {
        return std::array<util::RecordField<Record>, sizeof...(fields)>{shared_field(fields)...};
      },
      RecordSchema<Record>::fields);
  return util::read_record<Record>(reader, node, RecordSchema<Record>::name, table);
}

// ---- the fast reader -------------------------------------------------------------------

template <SchemaRecord Record>
bool fast_read_record(FastJsonScanner& scanner, Record& out);

template <class Value>
bool fast_read_value(FastJsonScanner& scanner, Value& out) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return scanner.read_string(out);
  } else if constexpr (std::is_same_v<Value, bool>) {
    return scanner.read_bool(out);
  } else if constexpr (std::is_unsigned_v<Value>) {
    uint64_t value = 0;
    if (!scanner.read_unsigned(value, std::numeric_limits<Value>::max())) return false;
    out = static_cast<Value>(value);
    return true;
  } else if constexpr (std::is_integral_v<Value>) {
    int64_t value = 0;
    if (!scanner.read_signed(value, std::numeric_limits<Value>::min(), std::numeric_limits<Value>::max())) {
      return false;
    }
    out = static_cast<Value>(value);
    return true;
  } else if constexpr (std::is_enum_v<Value>) {
    std::string_view text;
    std::string scratch;
    if (!scanner.read_string(text, scratch)) return false;
    const auto& spellings = EnumTraits<Value>::spellings;
    for (size_t i = 0; i < spellings.size(); ++i) {
      if (spellings[i] == text) {
        out = static_cast<Value>(i);
        return true;
      }
    }
    return false;
  } else if constexpr (is_vector<Value>::value) {
    if (!scanner.consume('[') || !scanner.enter()) return false;
    if (!scanner.consume(']')) {
      do {
        if (!fast_read_value(scanner, out.emplace_back())) return false;
      } while (scanner.consume(','));
      if (!scanner.consume(']')) return false;
    }
    scanner.leave();
    return true;
  } else {
    return fast_read_record(scanner, out);
  }
}

template <class Record>
struct FastField {
  std::string_view key;
  schema::Presence presence;
  bool (*read)(FastJsonScanner&, Record&);
};

template <class SchemaField>
constexpr auto fast_field(SchemaField schema_field) {
  using Record = typename SchemaField::Record;
  constexpr auto member = SchemaField::member;
  return FastField<Record>{schema_field.key, schema_field.presence,
                           [](FastJsonScanner& scanner, Record& record) {
                             auto& value = record.*member;
                             if constexpr (schema::is_optional<typename SchemaField::Value>::value) {
                               return fast_read_value(scanner, value.emplace());
                             } else {
                               return fast_read_value(scanner, value);
                             }
                           }};
}

template <SchemaRecord Record>
bool fast_read_record(FastJsonScanner& scanner, Record& out) {
  static constexpr auto fields = std::apply(
      [](auto... schema_fields) {
        return std::array<FastField<Record>, sizeof...(schema_fields)>{fast_field(schema_fields)...};
      },
      RecordSchema<Record>::fields);
  if (!scanner.consume('{') || !scanner.enter()) return false;
  std::array<bool, fields.size()> seen{};
  if (!scanner.consume('}')) {
    std::string scratch;
    size_t expected = 0;
    do {
      std::string_view key;
      if (!scanner.read_string(key, scratch) || !scanner.consume(':')) return false;
      // Records written by the system list their keys in declared order: try the field
      // after the previous one first.
      size_t index = expected < fields.size() && fields[expected].key == key ? expected : 0;
      while (index < fields.size() && fields[index].key != key) ++index;
      expected = index + 1;
      if (index == fields.size()) {
        if (!scanner.skip_value()) return false;
        continue;
      }
      if (seen[index]) return false;
      seen[index] = true;
      if (fields[index].presence == schema::Presence::Optional && scanner.consume_null()) continue;
      if (!fields[index].read(scanner, out)) return false;
    } while (scanner.consume(','));
    if (!scanner.consume('}')) return false;
  }
  scanner.leave();
  for (size_t index = 0; index < fields.size(); ++index) {
    if (!seen[index] && fields[index].presence == schema::Presence::Required) return false;
  }
  return true;
}

// The whole text as one record by the fast reader alone; nullopt when it gives up.
template <SchemaRecord Record>
std::optional<Record> fast_read_record_json(std::string_view text) {
  FastJsonScanner scanner(text);
  Record record{};
  if (!fast_read_record(scanner, record) || !scanner.at_end()) return std::nullopt;
  return record;
}

// The whole text as one record by the shared reader alone.
template <SchemaRecord Record>
util::RecordResult<Record> full_read_record_json(std::string_view text) {
  auto tree = util::JsonTree::parse(text);
  if (!tree) return std::unexpected(util::RecordError{tree.error().message});
  util::JsonRecordReader reader(*tree);
  return read_record_node<Record>(reader, reader.root());
}

// The whole text as one record; errors of the text itself come first.
template <SchemaRecord Record>
util::RecordResult<Record> read_record_json(std::string_view text) {
  if (auto record = fast_read_record_json<Record>(text)) return std::move(*record);
  return full_read_record_json<Record>(text);
}

}  // namespace kiv::packs
