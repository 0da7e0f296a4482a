// Conversion of a quantity between two units of one dimension.
#pragma once

#include <expected>

#include "graph/units/unit.h"
#include "graph/units/unit_error.h"
#include "util/decimal.h"

namespace kiv::graph {

// value × from.base_factor ÷ to.base_factor, exactly; dimensions must match and two
// different currencies never convert.
std::expected<util::Decimal, UnitError> convert(const util::Decimal& value, const Unit& from,
                                                const Unit& to);

}  // namespace kiv::graph
