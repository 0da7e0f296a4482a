// The time stamp of the exports. SOURCE_DATE_EPOCH, when it holds a valid Unix time in
// whole seconds, fixes it so that builds can reproduce an export byte for byte.
#pragma once

#include <optional>
#include <string_view>

#include "util/timestamp.h"

namespace kiv::interchange {

inline constexpr const char* kSourceDateEpochVariable = "SOURCE_DATE_EPOCH";

// A signed 64-bit decimal integer (an optional sign, then digits, nothing else) that is a
// time within the timestamp range; anything else is nullopt.
std::optional<util::Timestamp> parse_source_date_epoch(std::string_view text);

// SOURCE_DATE_EPOCH as above, or nullopt when it is unset or not valid.
std::optional<util::Timestamp> source_date_epoch();

}  // namespace kiv::interchange
