// RFC 3339 parsing and printing over a (seconds, nanoseconds) instant, with calendar
// arithmetic on the proleptic Gregorian calendar.
#include "util/timestamp.h"

#include <fmt/format.h>

#include <chrono>

namespace kiv::util {

namespace {

// Unix time counts every day as exactly 86400 seconds, with no leap seconds, so days and times of
// day convert by plain multiplication.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int kMaxFractionDigits = 9;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Starts the year in March so that the leap day comes last. January and February count as months
  // 10 and 11 of the previous year.
  year -= month <= 2 ? 1 : 0;
  // Floors the division for negative years: year -1 gives (-1 - 399) / 400 = -1, not 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Day of the year counted from March 1. March 1 gives 0, and May 1 gives (153*2 + 2) / 5 = 61,
  // which is 31 March days plus 30 April days.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // The constant moves the origin to 1970-01-01. Tracing 1970-01-01: year 1969, era 4, year_of_era
  // 369, day_of_year 306, day_of_era 135080, and 4*146097 + 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil (H. Hinnant's civil_from_days).
constexpr CivilDate civil_from_days(int64_t days) {
  // Undoes the final shift of days_from_civil, so days count from the March-based origin again.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month counted from March as 0, so 10 and 11 are January and February.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the civil year after their March-based year, which is the
  // reverse of the shift in days_from_civil.
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Bounds of the supported range in Unix seconds: 0000-01-01T00:00:00 and 9999-12-31T23:59:59. The
// static_asserts pin the computed values.
constexpr int64_t kMinSeconds = days_from_civil(0, 1, 1) * kSecondsPerDay;
constexpr int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;
static_assert(kMinSeconds == -62167219200);
static_assert(kMaxSeconds == 253402300799);

constexpr bool is_leap_year(int64_t year) {
  // 2024 and 2000 are leap years; 1900 is not.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Requires month in 1..12; has_valid_field_values checks this before calling.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

constexpr bool in_range(int64_t seconds) {
  return seconds >= kMinSeconds && seconds <= kMaxSeconds;
}

// Parse failures, one text each.
const char* const kPrematureEnd = "premature end of input";
const char* const kNotEnough = "input is not enough for unique date and time";
const char* const kInvalidCharacters = "input contains invalid characters";
const char* const kOutOfRange = "input is out of range";
const char* const kTooManyFractionDigits = "fractional seconds have more than 9 digits";
const char* const kTrailingInput = "trailing input";
const char* const kTimestampOutOfRange = "timestamp out of range";
const char* const kNanosTooLarge = "nanoseconds must be less than 1000000000";

std::unexpected<TimestampError> failure(const char* message) {
  return std::unexpected(TimestampError{message});
}

// Reads the fixed-width RFC 3339 fields left to right. The first failure sticks: later
// reads do nothing and return 0, so the caller checks once at the end.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text) {}

  const char* error() const { return error_; }
  bool at_end() const { return position_ == text_.size(); }

  // Reads at most `count` digits. Running out sets kPrematureEnd through can_read. Once any error
  // is set, the loop stops and the result is 0.
  int digits(int count) {
    int value = 0;
    for (int i = 0; i < count && can_read(); ++i) {
      const char c = text_[position_];
      if (!is_digit(c)) return fail(kInvalidCharacters);
      value = value * 10 + (c - '0');
      ++position_;
    }
    return error_ == nullptr ? value : 0;
  }

  // Consumes one character that must be one of `accepted`.
  char one_of(std::string_view accepted) {
    // At the end of input this records kPrematureEnd and returns 0, which matches none of the
    // separators the callers test for.
    if (!can_read()) return 0;
    const char c = text_[position_];
    if (accepted.find(c) == std::string_view::npos) return fail(kInvalidCharacters);
    ++position_;
    return c;
  }

  // Never records an error, because the fraction it guards is optional: a missing '.' simply skips
  // fraction_nanos.
  bool skip_if(char expected) {
    if (error_ != nullptr || at_end() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }

  // 1 to 9 digits after the '.', scaled to nanoseconds.
  uint32_t fraction_nanos() {
    // A '.' as the last character records kPrematureEnd.
    if (!can_read()) return 0;
    uint32_t nanos = 0;
    int digit_count = 0;
    while (!at_end() && is_digit(text_[position_])) {
      // A tenth digit is an error rather than being truncated.
      if (digit_count == kMaxFractionDigits) return fail(kTooManyFractionDigits);
      nanos = nanos * 10 + static_cast<uint32_t>(text_[position_] - '0');
      ++digit_count;
      ++position_;
    }
    // A '.' followed by a non-digit is rejected here.
    if (digit_count == 0) return fail(kInvalidCharacters);
    // Pads to nine digits: ".5" reads 5, then multiplies by 10 eight times to give 500000000.
    for (int i = digit_count; i < kMaxFractionDigits; ++i) nanos *= 10;
    return nanos;
  }

  // Marks the input as incomplete with `message` when nothing is left to read.
  void expect_more(const char* message) {
    // Only the first error is kept, so an earlier invalid character is not replaced by this
    // message.
    if (error_ == nullptr && at_end()) error_ = message;
  }

  void expect_end() {
    if (error_ == nullptr && !at_end()) error_ = kTrailingInput;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool can_read() {
    expect_more(kPrematureEnd);
    return error_ == nullptr;
  }

  // Returns 0 so that digits, one_of and fraction_nanos can all return the call's result directly.
  uint8_t fail(const char* message) {
    error_ = message;
    return 0;
  }

  std::string_view text_;
  size_t position_ = 0;
  const char* error_ = nullptr;
};

struct ParsedFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanos = 0;
  int offset_hours = 0;
  int offset_minutes = 0;
  int offset_seconds = 0;  // local time minus UTC
};

// The reads follow the text left to right without checks in between. Because errors stick, the
// single check at the end reports the first failure.
std::expected<ParsedFields, TimestampError> read_fields(std::string_view text) {
  Rfc3339Reader reader(text);
  ParsedFields fields;
  fields.year = reader.digits(4);
  reader.one_of("-");
  fields.month = reader.digits(2);
  reader.one_of("-");
  fields.day = reader.digits(2);
  // A date alone names a day, not an instant.
  reader.expect_more(kNotEnough);
  reader.one_of("Tt");
  fields.hour = reader.digits(2);
  reader.one_of(":");
  fields.minute = reader.digits(2);
  reader.one_of(":");
  fields.second = reader.digits(2);
  if (reader.skip_if('.')) fields.nanos = reader.fraction_nanos();
  // A local time without an offset could be any of many instants.
  reader.expect_more(kNotEnough);
  // 'Z' or 'z' leaves every offset field at 0.
  const char offset_sign = reader.one_of("Zz+-");
  if (offset_sign == '+' || offset_sign == '-') {
    fields.offset_hours = reader.digits(2);
    reader.one_of(":");
    fields.offset_minutes = reader.digits(2);
    // "+05:30" gives 19800 seconds, so a local 10:00 becomes 04:30 UTC in parse.
    const int magnitude = fields.offset_hours * 3600 + fields.offset_minutes * 60;
    fields.offset_seconds = offset_sign == '+' ? magnitude : -magnitude;
  }
  // Fails on anything after the offset, such as a second time zone.
  reader.expect_end();
  if (reader.error() != nullptr) return failure(reader.error());
  return fields;
}

// Needs no lower bound on hour, minute or second, because digits never yields a negative value.
// The day is checked against the real month length: 2023-02-29 fails and 2024-02-29 passes.
bool has_valid_field_values(const ParsedFields& fields) {
  if (fields.month < 1 || fields.month > 12) return false;
  const auto month = static_cast<unsigned>(fields.month);
  if (fields.day < 1 || static_cast<unsigned>(fields.day) > days_in_month(fields.year, month)) {
    return false;
  }
  // No leap second: the instant model has no place for a 61st second.
  return fields.hour <= 23 && fields.minute <= 59 && fields.second <= 59 && fields.offset_hours <= 23 &&
         fields.offset_minutes <= 59;
}

// Splits a possibly negative nanosecond count into whole seconds (rounded down) and 0..1e9-1.
constexpr void split_nanos(int64_t nanos, int64_t& whole_seconds, int64_t& remainder) {
  // C++ division truncates toward zero. For -1 it gives 0 with remainder -1, which the branch
  // turns into -1 second and 999999999 nanoseconds.
  whole_seconds = nanos / kNanosPerSecond;
  remainder = nanos % kNanosPerSecond;
  if (remainder < 0) {
    remainder += kNanosPerSecond;
    whole_seconds -= 1;
  }
}

}  // namespace

std::expected<Timestamp, TimestampError> Timestamp::parse(std::string_view text) {
  const auto fields = read_fields(text);
  if (!fields) return std::unexpected(fields.error());
  // Field checks come first, so days_from_civil only ever sees a valid month and day.
  if (!has_valid_field_values(*fields)) return failure(kOutOfRange);
  // All fields are bounded by their digit counts, so this arithmetic cannot overflow.
  const int64_t local_seconds = days_from_civil(fields->year, static_cast<unsigned>(fields->month),
                                                static_cast<unsigned>(fields->day)) *
                                    kSecondsPerDay +
                                fields->hour * 3600 + fields->minute * 60 + fields->second;
  const int64_t utc_seconds = local_seconds - fields->offset_seconds;
  // The range is checked after the offset is applied, so "0000-01-01T00:00:00+01:00" falls before
  // kMinSeconds and fails.
  if (!in_range(utc_seconds)) return failure(kOutOfRange);
  return Timestamp(utc_seconds, fields->nanos);
}

std::expected<Timestamp, TimestampError> Timestamp::from_unix(int64_t seconds, uint32_t nanos) {
  // The nanosecond check comes first, so input bad in both ways reports the nanoseconds.
  if (nanos >= kNanosPerSecond) return failure(kNanosTooLarge);
  if (!in_range(seconds)) return failure(kTimestampOutOfRange);
  return Timestamp(seconds, nanos);
}

Timestamp Timestamp::now() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  int64_t seconds = 0;
  int64_t nanos = 0;
  // Splitting with floor keeps the nanoseconds in 0..999999999 even for a clock set before 1970.
  split_nanos(since_epoch.count(), seconds, nanos);
  // A 64-bit nanosecond clock spans only 1677..2262, well inside the range.
  return Timestamp(seconds, static_cast<uint32_t>(nanos));
}

std::expected<Timestamp, TimestampError> Timestamp::plus(int64_t seconds, int64_t nanos) const {
  int64_t carried_seconds = 0;
  int64_t nanos_part = 0;
  // A negative `nanos` borrows whole seconds: -1 becomes a carry of -1 and a part of 999999999.
  // With nanos_ = 5, the total 1000000004 wraps to 4 and the carry returns to 0, for a net move of
  // -1 ns.
  split_nanos(nanos, carried_seconds, nanos_part);
  int64_t total_nanos = static_cast<int64_t>(nanos_) + nanos_part;  // below 2e9
  if (total_nanos >= kNanosPerSecond) {
    total_nanos -= kNanosPerSecond;
    carried_seconds += 1;  // nanos / 1e9 + 1 cannot overflow
  }
  int64_t total_seconds = 0;
  // Both additions are checked for overflow before the range check, so an extreme `seconds` fails
  // instead of wrapping into range.
  if (__builtin_add_overflow(seconds_, seconds, &total_seconds) ||
      __builtin_add_overflow(total_seconds, carried_seconds, &total_seconds) || !in_range(total_seconds)) {
    return failure(kTimestampOutOfRange);
  }
  return Timestamp(total_seconds, static_cast<uint32_t>(total_nanos));
}

std::string Timestamp::to_rfc3339() const {
  // Floors the division like split_nanos: seconds_ = -1 gives day -1 and second 86399, which
  // prints as 1969-12-31T23:59:59.
  int64_t days = seconds_ / kSecondsPerDay;
  int64_t second_of_day = seconds_ % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    days -= 1;
  }
  const CivilDate date = civil_from_days(days);
  std::string text;
  text.reserve(38);
  // Fixed-width decimal fields, written directly: this runs once per decision.
  auto append_digits = [&text](int64_t value, int width) {
    char digits[10];
    for (int i = width - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    text.append(digits, static_cast<size_t>(width));
  };
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(date.year, 4);
  } else {
    text += fmt::format("{:04}", date.year);
  }
  text += '-';
  append_digits(date.month, 2);
  text += '-';
  append_digits(date.day, 2);
  text += 'T';
  append_digits(second_of_day / 3600, 2);
  text += ':';
  append_digits(second_of_day / 60 % 60, 2);
  text += ':';
  append_digits(second_of_day % 60, 2);
  if (nanos_ != 0) {
    text += '.';
    // Picks the shortest exact width: 500000000 prints ".500", 1000 prints ".000001", and 1500
    // needs all nine digits, ".000001500".
    if (nanos_ % 1'000'000 == 0) {
      append_digits(nanos_ / 1'000'000, 3);
    } else if (nanos_ % 1'000 == 0) {
      append_digits(nanos_ / 1'000, 6);
    } else {
      append_digits(nanos_, 9);
    }
  }
  // The instant is stored in UTC, so the offset written is always zero.
  text += "+00:00";
  return text;
}

}  // namespace kiv::util
