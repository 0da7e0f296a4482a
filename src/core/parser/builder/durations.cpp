// Duration units and the checked product of amount and unit.
#include "parser/builder/durations.h"

#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "util/echo.h"
#include "util/unicode.h"

namespace kiv::parser::builder {
namespace {

// A unit word and how many seconds one of that unit lasts.
struct DurationUnit {
  std::string_view word;
  uint64_t seconds;
};

// The words are matched exactly against the lower-cased unit, so "Minutes" finds "minutes". Here
// "m" is minutes.
constexpr std::array<DurationUnit, 12> kUnits = {{
    {"second", 1},
    {"seconds", 1},
    {"s", 1},
    {"minute", 60},
    {"minutes", 60},
    {"m", 60},
    {"hour", 3600},
    {"hours", 3600},
    {"h", 3600},
    {"day", 86400},
    {"days", 86400},
    {"d", 86400},
}};

std::optional<uint64_t> seconds_per(std::string_view unit) {
  const std::string lower = util::ascii_lower(unit);
  for (const DurationUnit& known : kUnits) {
    if (known.word == lower) return known.seconds;
  }
  return std::nullopt;
}

}  // namespace

Built<util::Duration> make_duration(uint64_t amount, std::string_view unit, LineColumn at) {
  const std::optional<uint64_t> factor = seconds_per(unit);
  if (!factor) {
    return grammar_error(fmt::format(
        "Invalid duration unit '{}' at {}:{} (allowed: second(s)/s, minute(s)/m, hour(s)/h, day(s)/d)",
        util::echo(unit), at.line, at.column));
  }
  constexpr auto kMaxSeconds = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Comparing against the limit divided by the factor avoids computing a product that could wrap.
  // For hours (3600), any amount above 2,562,047,788,015,215 fails, because
  // 9,223,372,036,854,775,807 / 3600 rounds down to that.
  if (amount > kMaxSeconds / *factor) {
    return grammar_error(fmt::format("Duration overflow for value {} {} at {}:{}", amount, util::echo(unit),
                                     at.line, at.column));
  }
  // The check above keeps amount × factor within int64_t, so this cast cannot wrap.
  return util::Duration{static_cast<int64_t>(amount * *factor), 0};
}

}  // namespace kiv::parser::builder
