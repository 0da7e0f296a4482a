// Signed durations: whole seconds with a nanosecond part of the same sign.
#pragma once

#include <cstdint>

namespace kiv::util {

struct Duration {
  int64_t seconds = 0;
  int32_t nanos = 0;  // |nanos| < 10^9, same sign as `seconds` when both are non-zero

  // The whole number of seconds, rounded toward zero.
  int64_t whole_seconds() const { return seconds; }
  bool operator==(const Duration&) const = default;
};

}  // namespace kiv::util
