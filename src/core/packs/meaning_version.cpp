// Meaning version comparison.
#include "packs/meaning_version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::packs {
namespace {

// Checking for digits first rejects signs, spaces and other characters that from_chars might
// otherwise treat differently.
std::optional<uint32_t> read_segment(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Too large for 32 bits, e.g. "4294967296", gives result_out_of_range, so the whole version is
  // unreadable.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<uint32_t>> read_version(std::string_view text) {
  std::vector<uint32_t> segments;
  while (true) {
    // With no dot left, substr takes the rest, which becomes the final segment; "1..2" and "1."
    // both produce an empty segment and are rejected.
    const size_t dot = text.find('.');
    auto segment = read_segment(text.substr(0, dot));
    if (!segment) return std::nullopt;
    segments.push_back(*segment);
    if (dot == std::string_view::npos) return segments;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

VersionChange compare_meaning_versions(std::string_view previous, std::string_view next) {
  auto old_segments = read_version(previous);
  auto new_segments = read_version(next);
  if (!old_segments || !new_segments) return VersionChange::Unreadable;
  const size_t length = std::max(old_segments->size(), new_segments->size());
  for (size_t i = 0; i < length; ++i) {
    const uint32_t old_value = i < old_segments->size() ? (*old_segments)[i] : 0;
    const uint32_t new_value = i < new_segments->size() ? (*new_segments)[i] : 0;
    // The first differing segment decides: against "1.9.5", "1.10.0" has 10 > 9 and counts as
    // Increased.
    if (new_value != old_value)
      return new_value > old_value ? VersionChange::Increased : VersionChange::NotIncreased;
  }
  // Equal versions, such as "1.2" against "1.2.0", do not count as an increase.
  return VersionChange::NotIncreased;
}

}  // namespace kiv::packs
