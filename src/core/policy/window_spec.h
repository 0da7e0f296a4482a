// The time window of a windowed aggregation comprehension: "OVER LAST {duration} {unit}".
// The unit is kept as written; it is checked only when the window is applied.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::policy {

struct WindowSpec {
  uint64_t duration = 0;
  std::string unit;

  bool operator==(const WindowSpec&) const = default;
};

}  // namespace kiv::policy
