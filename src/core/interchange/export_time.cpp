// Reading SOURCE_DATE_EPOCH for the CALM and proto3 exports.
#include "interchange/export_time.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace kiv::interchange {

std::optional<util::Timestamp> parse_source_date_epoch(std::string_view text) {
  // from_chars takes a leading '-' but not '+'; a signed integer's text may carry either.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int64_t seconds = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  auto timestamp = util::Timestamp::from_unix(seconds);
  if (!timestamp) return std::nullopt;
  return *timestamp;
}

std::optional<util::Timestamp> source_date_epoch() {
  const char* value = std::getenv(kSourceDateEpochVariable);
  if (value == nullptr) return std::nullopt;
  return parse_source_date_epoch(value);
}

}  // namespace kiv::interchange
