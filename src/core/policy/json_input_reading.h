// Building blocks of the expression and policy JSON readers: typed readers of scalar
// fields, the record reader for object-or-array records, and the nesting bookkeeping.
// Every error text comes from json_input_messages.h.
//
// `depth` arguments count the containers that enclose a value; a reader that enters a
// container checks that the count stays within util::kJsonMaxDepth.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "policy/expression_json_input.h"
#include "policy/json_input_messages.h"
#include "util/decimal.h"
#include "util/json.h"
#include "util/uuid.h"

namespace kiv::policy::json_input {

template <class T>
using Result = std::expected<T, PolicyJsonError>;
using Status = Result<void>;

inline std::unexpected<PolicyJsonError> fail(std::string message) {
  return std::unexpected(PolicyJsonError{std::move(message)});
}

// Stores a successful result in `target`, or passes the error on.
template <class T>
Status assign(T& target, Result<T> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  target = std::move(*value);
  return {};
}

template <class T>
Status assign(std::optional<T>& target, Result<T> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  target.emplace(std::move(*value));
  return {};
}

// An error when entering one more container inside `depth` would pass the limit.
Status enter_container(size_t depth);

// Whether containers nest more than `limit` levels deep inside `value` (the value itself
// counting as one level when it is a container). Iterative.
bool nests_deeper_than(const util::Json& value, size_t limit);

Result<std::string> read_string(const util::Json& value);
// A decimal given as a JSON string ("100.50", keeping its scale) or as a JSON number.
Result<util::Decimal> read_decimal(const util::Json& value);
Result<util::Uuid> read_uuid(const util::Json& value);

// An integer of type `Integer`, named `type_name` ("u32", "i32", "u64") in messages.
template <class Integer>
Result<Integer> read_integer(const util::Json& value, std::string_view type_name) {
  if (!value.is_number_integer()) return fail(invalid_type(value, type_name));
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<Integer>::max());
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > kMax) return fail(invalid_value(value, type_name));
    return static_cast<Integer>(number);
  }
  const int64_t number = value.get<int64_t>();
  const bool fits = number < 0 ? number >= static_cast<int64_t>(std::numeric_limits<Integer>::min())
                               : static_cast<uint64_t>(number) <= kMax;
  if (!fits) return fail(invalid_value(value, type_name));
  return static_cast<Integer>(number);
}

// A member of an enumeration, by its exact name; `names` are in ordinal order.
template <class Enum, size_t Count>
Result<Enum> read_enum(const util::Json& value, const std::array<std::string_view, Count>& names) {
  if (!value.is_string()) return fail(invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (size_t index = 0; index < Count; ++index) {
    if (names[index] == text) return static_cast<Enum>(index);
  }
  return fail(unknown_variant(text, names));
}

struct FieldDescriptor {
  std::string_view key;
  bool optional = false;
};

// Reads a record given as an object or as an array of its field values, handing each
// present field to `read_field(index, value, depth)` in declaration order. Optional
// fields that are absent or null are skipped; unknown keys are ignored. A missing
// required field or a wrong number of array elements is reported after the fields that
// are there have been read. `struct_name` is how messages name the record
// ("struct Policy", "struct variant Expression::Binary").
template <class ReadField>
Status read_struct(const util::Json& value, size_t depth, std::string_view struct_name,
                   std::span<const FieldDescriptor> fields, ReadField&& read_field) {
  if (!value.is_array() && !value.is_object()) return fail(invalid_type(value, struct_name));
  if (Status entered = enter_container(depth); !entered) return entered;
  const size_t inner = depth + 1;
  auto read_present = [&](size_t index, const util::Json& field_value) -> Status {
    if (fields[index].optional && field_value.is_null()) return {};
    return read_field(index, field_value, inner);
  };
  if (value.is_array()) {
    const auto& elements = value.get_ref<const util::Json::array_t&>();
    const size_t available = std::min(elements.size(), fields.size());
    for (size_t index = 0; index < available; ++index) {
      if (Status done = read_present(index, elements[index]); !done) return done;
    }
    if (elements.size() != fields.size())
      return fail(invalid_length(elements.size(), struct_name, fields.size()));
    return {};
  }
  std::optional<std::string_view> first_missing;
  for (size_t index = 0; index < fields.size(); ++index) {
    const auto found = value.find(fields[index].key);
    if (found == value.end()) {
      if (!fields[index].optional && !first_missing) first_missing = fields[index].key;
      continue;
    }
    if (Status done = read_present(index, *found); !done) return done;
  }
  if (first_missing) return fail(missing_field(*first_missing));
  return {};
}

// An expression standing inside `depth` containers (the policy reader's entry point).
Result<Expression> read_expression(const util::Json& value, size_t depth);

}  // namespace kiv::policy::json_input
