// Names of target formats.
#include "graph/target_format.h"

#include <array>

namespace kiv::graph {

std::string_view target_format_name(TargetFormat format) {
  static constexpr std::array<std::string_view, 4> kNames = {"Calm", "Kg", "Sbvr", "Protobuf"};
  return kNames[static_cast<size_t>(format)];
}

}  // namespace kiv::graph
