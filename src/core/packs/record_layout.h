// The field tables behind the record writer, generated from a record's schema: one entry
// per field in declared order, with the permutation that lists the keys in ascending
// byte order for the canonical form.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>

#include "packs/record_schema.h"

namespace kiv::packs {
struct RecordWriter;
}

namespace kiv::packs::layout {

template <class Record>
struct Field {
  std::string_view key;
  bool (*present)(const Record&);  // null: always written
  void (*write)(RecordWriter&, const Record&);
};

// `,"key":` ready to append; the first member of an object skips the comma. Keys are
// fixed ASCII identifiers, so nothing needs escaping.
inline std::string member_prefix(std::string_view key) {
  return ",\"" + std::string(key) + "\":";
}

template <class Record, size_t N>
class Layout {
 public:
  explicit Layout(std::array<Field<Record>, N> fields) : fields_(fields) {
    for (size_t i = 0; i < N; ++i) {
      sorted_[i] = i;
      prefixes_[i] = member_prefix(fields_[i].key);
    }
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [&](size_t a, size_t b) { return fields_[a].key < fields_[b].key; });
  }

  // `out` is the writer's text; `sorted` selects the canonical key order.
  void write(RecordWriter& writer, std::string& out, bool sorted, const Record& record) const {
    out.push_back('{');
    bool first = true;
    for (size_t i = 0; i < N; ++i) {
      const size_t index = sorted ? sorted_[i] : i;
      const Field<Record>& field = fields_[index];
      if (field.present != nullptr && !field.present(record)) continue;
      out.append(std::string_view(prefixes_[index]).substr(first ? 1 : 0));
      first = false;
      field.write(writer, record);
    }
    out.push_back('}');
  }

 private:
  std::array<Field<Record>, N> fields_;
  std::array<size_t, N> sorted_{};
  std::array<std::string, N> prefixes_;
};

template <class SchemaField>
constexpr auto writer_field(SchemaField schema_field) {
  using Record = typename SchemaField::Record;
  constexpr auto member = SchemaField::member;
  Field<Record> result{schema_field.key, nullptr, [](RecordWriter& writer, const Record& record) {
                         write_value(writer, record.*member);
                       }};
  if constexpr (schema::is_optional<typename SchemaField::Value>::value) {
    result.present = [](const Record& record) { return (record.*member).has_value(); };
  }
  return result;
}

template <class Record>
auto from_schema() {
  return std::apply(
      [](auto... fields) {
        return Layout<Record, sizeof...(fields)>(
            std::array<Field<Record>, sizeof...(fields)>{writer_field(fields)...});
      },
      RecordSchema<Record>::fields);
}

}  // namespace kiv::packs::layout
