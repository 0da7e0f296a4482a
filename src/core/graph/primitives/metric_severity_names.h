// The display names of metric severities: "Info", "Warning", "Error", "Critical", the
// spelling CALM export writes under "kiv:severity".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "graph/primitives/metric.h"

namespace kiv::graph {

inline constexpr std::array<std::string_view, 4> kMetricSeverityNames = {"Info", "Warning", "Error",
                                                                         "Critical"};

constexpr std::string_view name_of(MetricSeverity severity) {
  return kMetricSeverityNames[static_cast<size_t>(severity)];
}

}  // namespace kiv::graph
