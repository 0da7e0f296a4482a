// Units of durations written in models ("7 days", "30 s"): the word is compared
// lower-cased.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::graph {

// Seconds per unit for "second(s)"/"s", "minute(s)"/"m", "hour(s)"/"h", "day(s)"/"d";
// nothing for any other word.
std::optional<int64_t> duration_unit_seconds(std::string_view word);

}  // namespace kiv::graph
