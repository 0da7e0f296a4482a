// The formats a mapping or projection targets, in their fixed order.
#pragma once

#include <string_view>

namespace kiv::graph {

enum class TargetFormat { Calm, Kg, Sbvr, Protobuf };

// "Calm", "Kg", "Sbvr", "Protobuf".
std::string_view target_format_name(TargetFormat format);

}  // namespace kiv::graph
