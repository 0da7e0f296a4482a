// Writing pack records as compact JSON text.
//
// Records are written with their keys either in declared field order (the record's own
// JSON form) or in ascending byte order (the canonical form that hashes are taken of).
// Absent optional fields are omitted; every other field is always written. Nothing here
// recurses on anything but the fixed nesting of the record types.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "packs/enums.h"
#include "packs/record_schemas.h"
#include "util/json.h"

namespace kiv::packs {

enum class KeyOrder { Declared, Sorted };

struct RecordWriter {
  std::string& out;
  KeyOrder order = KeyOrder::Declared;
  // When set, called between array elements once `out` holds more than a chunk: the
  // consumer takes the text written so far and clears `out`, so long texts can be
  // processed as they are written.
  void (*drain)(void* context, std::string& out) = nullptr;
  void* drain_context = nullptr;

  void maybe_drain() {
    constexpr size_t kChunk = size_t{1} << 16;
    if (drain != nullptr && out.size() >= kChunk) drain(drain_context, out);
  }
};

// Whether `text` can be written between quotes as it is (no quote, backslash or control
// character); checked eight bytes at a time because nearly every string qualifies.
bool is_plain_json_text(std::string_view text);

inline void write_value(RecordWriter& writer, const std::string& text) {
  if (!is_plain_json_text(text)) {
    util::append_json_string(writer.out, text);
    return;
  }
  writer.out.reserve(writer.out.size() + text.size() + 2);
  writer.out.push_back('"');
  writer.out.append(text);
  writer.out.push_back('"');
}

inline void write_value(RecordWriter& writer, bool value) {
  writer.out.append(value ? "true" : "false");
}

template <class Integer>
requires std::is_integral_v<Integer> &&
    (!std::is_same_v<Integer, bool>)void write_value(RecordWriter& writer, Integer value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 24 characters hold every 64-bit integer
  writer.out.append(buffer, end);
}

template <class Enum>
requires std::is_enum_v<Enum>
void write_value(RecordWriter& writer, Enum value) {
  writer.out.push_back('"');
  writer.out.append(spelling(value));
  writer.out.push_back('"');
}

template <class Item>
void write_value(RecordWriter& writer, const std::vector<Item>& items) {
  writer.out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) writer.out.push_back(',');
    write_value(writer, items[i]);
    writer.maybe_drain();
  }
  writer.out.push_back(']');
}

// Present values only: the record layout skips absent ones.
template <class Value>
void write_value(RecordWriter& writer, const std::optional<Value>& value) {
  write_value(writer, *value);
}

template <SchemaRecord Record>
void write_value(RecordWriter& writer, const Record& record);

// A record (or a list of records) as compact JSON text.
template <class Value>
std::string write_record_json(const Value& value, KeyOrder order = KeyOrder::Declared) {
  std::string out;
  RecordWriter writer{out, order};
  write_value(writer, value);
  return out;
}

}  // namespace kiv::packs

#include "packs/record_layout.h"

namespace kiv::packs {

template <SchemaRecord Record>
void write_value(RecordWriter& writer, const Record& record) {
  static const auto layout = layout::from_schema<Record>();
  layout.write(writer, writer.out, writer.order == KeyOrder::Sorted, record);
}

}  // namespace kiv::packs
