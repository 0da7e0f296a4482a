// JSON form of a unit.
#include "graph/units/unit.h"

#include <nlohmann/json.hpp>

namespace kiv::graph {

util::Json Unit::to_json() const {
  return util::Json::object({
      {"base_factor", base_factor.to_string()},
      {"base_unit", base_unit},
      {"dimension", dimension.to_json()},
      {"name", name},
      {"symbol", symbol},
  });
}

}  // namespace kiv::graph
