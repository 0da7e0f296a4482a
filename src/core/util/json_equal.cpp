// Structural equality of JSON values, walked with an explicit stack: an integer never
// equals a double, while signed and unsigned integers of equal value are equal.
#include "util/json.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::util {
namespace {

bool is_integer(const Json& value) {
  return value.is_number_integer();
}  // int64 or uint64

bool integers_equal(const Json& a, const Json& b) {
  // When both integers share a storage kind, each is compared in its own type; only the mixed case
  // needs care, since casting a negative int64 to uint64 would wrap.
  if (a.is_number_unsigned() == b.is_number_unsigned()) {
    return a.is_number_unsigned() ? a.get<uint64_t>() == b.get<uint64_t>()
                                  : a.get<int64_t>() == b.get<int64_t>();
  }
  // In the mixed case a negative signed value equals no unsigned one, and the sign test settles
  // that before the cast: int64 5 and uint64 5 are equal, int64 -1 and uint64 18446744073709551615
  // are not.
  const Json& signed_value = a.is_number_unsigned() ? b : a;
  const Json& unsigned_value = a.is_number_unsigned() ? a : b;
  const int64_t signed_integer = signed_value.get<int64_t>();
  return signed_integer >= 0 && static_cast<uint64_t>(signed_integer) == unsigned_value.get<uint64_t>();
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
  // Pairs still to compare. Children are pushed rather than recursed into, so the call depth stays
  // constant, and the first mismatch popped returns false at once.
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [left, right] = pending.back();
    pending.pop_back();
    // Integers are tested before the type check because number_integer and number_unsigned are
    // distinct types, so 5 and 5u would otherwise differ.
    if (is_integer(*left) && is_integer(*right)) {
      if (!integers_equal(*left, *right)) return false;
      continue;
    }
    // An integer paired with a double gets here with differing types, which is what makes 1 and
    // 1.0 unequal.
    if (left->type() != right->type()) return false;
    switch (left->type()) {
      case Json::value_t::null:
        break;
      case Json::value_t::boolean:
        if (left->get<bool>() != right->get<bool>()) return false;
        break;
      case Json::value_t::number_float:
        // Compared with !=, so -0.0 and 0.0 count as equal.
        if (left->get<double>() != right->get<double>()) return false;
        break;
      case Json::value_t::string:
        if (left->get_ref<const Json::string_t&>() != right->get_ref<const Json::string_t&>()) {
          return false;
        }
        break;
      case Json::value_t::binary:
        if (left->get_binary() != right->get_binary()) return false;
        break;
      case Json::value_t::array: {
        const auto& left_array = left->get_ref<const Json::array_t&>();
        const auto& right_array = right->get_ref<const Json::array_t&>();
        if (left_array.size() != right_array.size()) return false;
        for (size_t i = 0; i < left_array.size(); ++i) {
          pending.emplace_back(&left_array[i], &right_array[i]);
        }
        break;
      }
      case Json::value_t::object: {
        const auto& left_object = left->get_ref<const Json::object_t&>();
        const auto& right_object = right->get_ref<const Json::object_t&>();
        // Equal sizes keep right_member inside right_object for the whole loop below.
        if (left_object.size() != right_object.size()) return false;
        // Both maps iterate in key order, so equal key sets line up member by member.
        auto right_member = right_object.begin();
        for (const auto& [key, value] : left_object) {
          if (key != right_member->first) return false;
          pending.emplace_back(&value, &right_member->second);
          ++right_member;
        }
        break;
      }
      case Json::value_t::discarded:
        return false;  // a discarded value equals nothing, as in nlohmann::json
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
        break;  // handled above
    }
  }
  return true;
}

}  // namespace kiv::util
