// Duration unit words.
#include "graph/units/duration_unit.h"

#include <array>
#include <utility>

#include "util/unicode.h"

namespace kiv::graph {

std::optional<int64_t> duration_unit_seconds(std::string_view word) {
  // Twelve entries, three spellings for each of four units.
  static constexpr std::array<std::pair<std::string_view, int64_t>, 12> kUnits = {{
      {"second", 1}, {"seconds", 1}, {"s", 1},
      {"minute", 60}, {"minutes", 60}, {"m", 60},
      {"hour", 3600}, {"hours", 3600}, {"h", 3600},
      {"day", 86400}, {"days", 86400}, {"d", 86400},
  }};
  // The word is lower-cased before the exact match against lower-case entries, so "Hours" gives
  // 3600 and "D" gives 86400, while "weeks" or "hr" give nothing.
  std::string lowered = util::to_lower(word);
  for (const auto& [name, seconds] : kUnits) {
    if (lowered == name) return seconds;
  }
  return std::nullopt;
}

}  // namespace kiv::graph
