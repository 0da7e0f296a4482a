// Comparison of meaning versions: dot-separated unsigned 32-bit decimal segments,
// compared from the left with missing segments counting as 0 ("1.2" equals "1.2.0",
// "1.10.0" is above "1.2.0").
#pragma once

#include <string_view>

namespace kiv::packs {

enum class VersionChange { Increased, NotIncreased, Unreadable };

// Unreadable when any segment of either version is not a decimal number that fits in
// 32 bits (an empty segment included).
VersionChange compare_meaning_versions(std::string_view previous, std::string_view next);

}  // namespace kiv::packs
