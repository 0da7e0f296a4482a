// Display texts of unit errors.
#include "graph/units/unit_error.h"

#include <fmt/format.h>

#include "util/echo.h"

namespace kiv::graph {

// Caller-supplied symbols, dimension texts and values pass through util::echo before formatting;
// only the detail of arithmetic_failure goes in as given.
UnitError UnitError::unit_not_found(const std::string& symbol) {
  return {Kind::UnitNotFound, fmt::format("Unit not found: {}", util::echo(symbol))};
}

UnitError UnitError::incompatible_dimensions(const Dimension& from, const Dimension& to) {
  // Dimension texts are the named form, such as "Mass", or a custom dimension's lower-cased name.
  return {Kind::IncompatibleDimensions,
          fmt::format("Cannot convert between {} and {}", util::echo(from.text()), util::echo(to.text()))};
}

UnitError UnitError::conversion_not_defined(const std::string& from, const std::string& to) {
  return {Kind::ConversionNotDefined,
          fmt::format("Conversion not defined from {} to {}", util::echo(from), util::echo(to))};
}

// Takes no argument, so the message never says which unit had the zero factor.
UnitError UnitError::zero_base_factor() {
  return {Kind::ZeroBaseFactor, "Unit base_factor cannot be zero"};
}

UnitError UnitError::duplicate_unit(const std::string& symbol) {
  return {Kind::DuplicateUnit, fmt::format("Unit already registered: {}", util::echo(symbol))};
}

UnitError UnitError::arithmetic_failure(const std::string& value, const std::string& from,
                                        const std::string& to, const std::string& detail) {
  // The value arrives already as text, and detail carries the decimal error's message as received.
  return {Kind::ArithmeticFailure, fmt::format("Cannot convert {} from {} to {}: {}", util::echo(value),
                                               util::echo(from), util::echo(to), detail)};
}

}  // namespace kiv::graph
