// Run-time values of evaluation: JSON values, with quantities travelling as
// {"__quantity_unit": unit, "__quantity_value": decimal text} and intervals as
// {"__interval_end": text, "__interval_start": text}; and the decimal readings of JSON
// numbers that aggregation and comparison share.
#pragma once

#include <expected>
#include <string_view>

#include "util/decimal.h"
#include "util/json.h"

namespace kiv::policy {

util::Json quantity_object(const util::Decimal& value, std::string_view unit);
util::Json interval_object(std::string_view start, std::string_view end);

// A JSON number as a decimal: integers exactly, doubles through the decimal's conversion
// from a double ("Unable to represent {double} as Decimal").
std::expected<util::Decimal, util::DecimalError> decimal_from_number(const util::Json& number);

// A decimal result as a JSON number (a double).
util::Json decimal_to_json(const util::Decimal& value);

}  // namespace kiv::policy
