// Failures of unit lookups, registrations and conversions, each with its display text.
#pragma once

#include <string>

#include "graph/units/dimension.h"

namespace kiv::graph {

struct UnitError {
  enum class Kind {
    UnitNotFound,            // "Unit not found: {symbol}"
    IncompatibleDimensions,  // "Cannot convert between {from} and {to}"
    ConversionNotDefined,    // "Conversion not defined from {from} to {to}"
    ZeroBaseFactor,          // "Unit base_factor cannot be zero"
    DuplicateUnit,           // "Unit already registered: {symbol}"
    ArithmeticFailure,       // "Cannot convert {value} from {from} to {to}: {detail}"
  };

  Kind kind;
  std::string message;

  static UnitError unit_not_found(const std::string& symbol);
  static UnitError incompatible_dimensions(const Dimension& from, const Dimension& to);
  static UnitError conversion_not_defined(const std::string& from, const std::string& to);
  static UnitError zero_base_factor();
  static UnitError duplicate_unit(const std::string& symbol);
  static UnitError arithmetic_failure(const std::string& value, const std::string& from,
                                       const std::string& to, const std::string& detail);
};

}  // namespace kiv::graph
