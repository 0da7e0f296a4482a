// Describing a record's JSON form once: its name and, in declared order, each field's key,
// member and presence (required, optional, or with a default). The writer, the full
// reader and the fast reader are all generated from these descriptions.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace kiv::packs::schema {

enum class Presence { Required, Optional, Default };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The value an optional holds, or the type itself.
template <class T>
struct unwrap_optional {
  using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
  using type = T;
};

template <class Member>
struct member_of;
template <class Record, class Value>
struct member_of<Value Record::*> {
  using record = Record;
  using value = Value;
};

template <auto Member>
struct Field {
  using Record = typename member_of<decltype(Member)>::record;
  using Value = typename member_of<decltype(Member)>::value;
  static constexpr auto member = Member;
  std::string_view key;
  Presence presence;
};

// A required field, or an optional one when the member is a std::optional.
template <auto Member>
constexpr Field<Member> field(std::string_view key) {
  using Value = typename Field<Member>::Value;
  return {key, is_optional<Value>::value ? Presence::Optional : Presence::Required};
}

// A field that may be absent and then keeps the member's default value.
template <auto Member>
constexpr Field<Member> defaulted(std::string_view key) {
  return {key, Presence::Default};
}

}  // namespace kiv::packs::schema

namespace kiv::packs {

// Specialised for every record type with `name` (as error texts show it) and `fields`
// (a tuple of schema::Field in declared order).
template <class Record>
struct RecordSchema;

template <class T>
concept SchemaRecord = requires {
  RecordSchema<T>::fields;
};

template <class Record>
constexpr size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordSchema<Record>::fields)>>;
}

}  // namespace kiv::packs
