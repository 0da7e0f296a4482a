// RFC 3339 timestamps: an instant (seconds since the Unix epoch plus nanoseconds) in the
// range 0000-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z.
//
// Parsing accepts "YYYY-MM-DD" "T" "hh:mm:ss", an optional fraction of 1 to 9 digits
// after '.', and "Z" or "+hh:mm"/"-hh:mm" ('t' and 'z' are accepted too). The offset is
// applied; a result outside the range is an error, as are impossible dates and times.
// Printing writes UTC as "+00:00" with a fraction of 3, 6 or 9 digits only when the
// nanoseconds are not zero (the shortest of the three that is exact).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::util {

struct TimestampError {
  std::string message;
};

class Timestamp {
 public:
  Timestamp() = default;  // the Unix epoch

  static std::expected<Timestamp, TimestampError> parse(std::string_view text);
  // Fails when outside the supported range or when nanos >= 10^9.
  static std::expected<Timestamp, TimestampError> from_unix(int64_t seconds, uint32_t nanos = 0);
  // The current UTC time from the system clock.
  static Timestamp now();

  // Moves the instant by a signed duration; leaving the range is an error.
  std::expected<Timestamp, TimestampError> plus(int64_t seconds, int64_t nanos = 0) const;

  int64_t unix_seconds() const { return seconds_; }
  uint32_t nanos() const { return nanos_; }

  std::string to_rfc3339() const;  // "2024-05-01T12:00:00+00:00", "...:00.500+00:00"

  auto operator<=>(const Timestamp&) const = default;
  bool operator==(const Timestamp&) const = default;

 private:
  Timestamp(int64_t seconds, uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}
  int64_t seconds_ = 0;
  uint32_t nanos_ = 0;
};

}  // namespace kiv::util
