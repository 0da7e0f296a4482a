// A unit of measure: its symbol (the registry key, case-sensitive), name, dimension, and
// how many base units one of it is (`base_factor`, measured in `base_unit`).
#pragma once

#include <string>

#include "graph/units/dimension.h"
#include "util/decimal.h"
#include "util/json.h"

namespace kiv::graph {

struct Unit {
  std::string symbol;
  std::string name;
  Dimension dimension;
  util::Decimal base_factor = util::Decimal::from_int(1);
  std::string base_unit;

  // {"base_factor": decimal text, "base_unit", "dimension", "name", "symbol"}.
  util::Json to_json() const;

  bool operator==(const Unit& other) const = default;
};

}  // namespace kiv::graph
