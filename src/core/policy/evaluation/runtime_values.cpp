// Quantity and interval objects and decimal readings of JSON numbers.
#include "policy/evaluation/runtime_values.h"

#include <nlohmann/json.hpp>

namespace kiv::policy {

// The decimal travels as text rather than a JSON number, so its digits survive; quantity_number in
// values.cpp reads it back.
util::Json quantity_object(const util::Decimal& value, std::string_view unit) {
  util::Json::object_t object{{"__quantity_value", util::Json(value.to_string())},
                              {"__quantity_unit", util::Json(std::string(unit))}};
  return util::Json(std::move(object));
}

util::Json interval_object(std::string_view start, std::string_view end) {
  util::Json::object_t object{{"__interval_start", util::Json(std::string(start))},
                              {"__interval_end", util::Json(std::string(end))}};
  return util::Json(std::move(object));
}

std::expected<util::Decimal, util::DecimalError> decimal_from_number(const util::Json& number) {
  // The unsigned check comes first because nlohmann's is_number_integer is also true for unsigned
  // numbers; this way values above the int64 range are read whole.
  if (number.is_number_unsigned()) {
    return util::Decimal::from_parts(false, number.get<uint64_t>(), 0);
  }
  if (number.is_number_integer()) return util::Decimal::from_int(number.get<int64_t>());
  // Only floating-point numbers reach this, and their conversion can fail, which the caller sees
  // as a DecimalError.
  return util::Decimal::from_double(number.get<double>());
}

// The result goes through a double, so decimal digits beyond a double's precision are lost.
util::Json decimal_to_json(const util::Decimal& value) {
  return util::Json(value.to_double());
}

}  // namespace kiv::policy
