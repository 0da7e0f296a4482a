// RFC 3339 timestamps: parsing with offsets and fractions, calendar validity, the supported
// range, printing, arithmetic, and a differential check against a plain day-counting model.
#include "util/timestamp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kiv::util {
namespace {

// Both bounds are inclusive: from_unix and parse accept them, and one second beyond either is
// refused. kMinSeconds - kMaxSeconds also serves as a duration spanning the whole range.
constexpr int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
// The int64 extremes drive the overflow cases of from_unix and plus.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// A failure is recorded, but Timestamp{} is returned so a loop keeps running. Timestamp{} prints
// as the epoch, so a failed parse also shows up as a mismatch in the later checks.
Timestamp must_parse(std::string_view text) {
  auto parsed = Timestamp::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return parsed.value_or(Timestamp{});
}

// Same pattern as must_parse for from_unix, with nanos defaulting to zero.
Timestamp must_make(int64_t seconds, uint32_t nanos = 0) {
  auto made = Timestamp::from_unix(seconds, nanos);
  EXPECT_TRUE(made.has_value()) << seconds << "." << nanos << ": " << made.error().message;
  return made.value_or(Timestamp{});
}

// Unix seconds computed with Python's datetime.
TEST(TimestampTest, ParsesToReferenceUnixSeconds) {
  struct Case {
    std::string_view text;
    int64_t unix_seconds;
    std::string_view printed;
  };
  // Each case checks the Unix seconds, zero nanos and the printed form, which is always in UTC
  // with "+00:00". The offset is subtracted: 12:00 at +02:00 is 10:00 UTC, so 1714564800 - 7200 =
  // 1714557600. Likewise 06:07:08 at +23:59 falls back across the leap day to 06:08:08 on 28
  // February.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00+00:00"},
      {"1969-12-31T23:59:59Z", -1, "1969-12-31T23:59:59+00:00"},
      {"2024-05-01T12:00:00+02:00", 1714557600, "2024-05-01T10:00:00+00:00"},
      {"2024-02-29T23:59:59-05:30", 1709270999, "2024-03-01T05:29:59+00:00"},
      {"2000-02-29T00:00:00Z", 951782400, "2000-02-29T00:00:00+00:00"},
      {"1900-03-01T00:00:00Z", -2203891200, "1900-03-01T00:00:00+00:00"},
      {"0001-01-01T00:00:00Z", -62135596800, "0001-01-01T00:00:00+00:00"},
      {"1600-12-31T12:34:56+14:00", -11644565104, "1600-12-30T22:34:56+00:00"},
      {"2038-01-19T03:14:08Z", 2147483648, "2038-01-19T03:14:08+00:00"},
      {"2262-04-11T23:47:16Z", 9223372036, "2262-04-11T23:47:16+00:00"},
      {"1066-10-14T09:00:00-00:30", -28502721000, "1066-10-14T09:30:00+00:00"},
      {"4000-02-29T06:07:08+23:59", 64065622088, "4000-02-28T06:08:08+00:00"},
      {"1582-10-04T00:00:00Z", -12220243200, "1582-10-04T00:00:00+00:00"},
      {"2100-02-28T23:59:59-23:59", 4107628739, "2100-03-01T23:58:59+00:00"},
      {"0400-03-01T00:00:00Z", -49539254400, "0400-03-01T00:00:00+00:00"},
      {"1999-12-31T23:59:59+00:00", 946684799, "1999-12-31T23:59:59+00:00"},
      {"2023-06-15T08:30:45+05:45", 1686797145, "2023-06-15T02:45:45+00:00"},
      {"8888-08-08T08:08:08Z", 218330064488, "8888-08-08T08:08:08+00:00"},
      {"0100-02-28T00:00:00Z", -59006448000, "0100-02-28T00:00:00+00:00"},
      {"0000-03-01T00:00:00Z", -62162035200, "0000-03-01T00:00:00+00:00"},
      {"0000-01-01T00:00:00Z", kMinSeconds, "0000-01-01T00:00:00+00:00"},
      {"9999-12-31T23:59:59Z", kMaxSeconds, "9999-12-31T23:59:59+00:00"},
      // Lower-case separators and the "unknown local offset" -00:00 both mean UTC.
      {"2024-05-01t12:00:00z", 1714564800, "2024-05-01T12:00:00+00:00"},
      {"2024-05-01T12:00:00-00:00", 1714564800, "2024-05-01T12:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timestamp parsed = must_parse(c.text);
    EXPECT_EQ(parsed.unix_seconds(), c.unix_seconds);
    EXPECT_EQ(parsed.nanos(), 0u);
    EXPECT_EQ(parsed.to_rfc3339(), c.printed);
  }
}

// Fraction digits are padded on the right to nine, so ".5" gives 500000000. Printing uses the
// shortest of three, six or nine digits that keeps every nonzero digit, and drops a zero fraction.
// 123400000 needs six digits ("123400"), and 100 needs nine.
TEST(TimestampTest, FractionsParseToNanosAndPrintWithThreeSixOrNineDigits) {
  struct Case {
    std::string_view text;
    uint32_t nanos;
    std::string_view printed;
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00.5Z", 500000000, "2024-05-01T12:00:00.500+00:00"},
      {"2024-05-01T12:00:00.000Z", 0, "2024-05-01T12:00:00+00:00"},
      {"2024-05-01T12:00:00.000000000Z", 0, "2024-05-01T12:00:00+00:00"},
      {"2024-05-01T12:00:00.001Z", 1000000, "2024-05-01T12:00:00.001+00:00"},
      {"2024-05-01T12:00:00.120Z", 120000000, "2024-05-01T12:00:00.120+00:00"},
      {"2024-05-01T12:00:00.1234Z", 123400000, "2024-05-01T12:00:00.123400+00:00"},
      {"2024-05-01T12:00:00.000001Z", 1000, "2024-05-01T12:00:00.000001+00:00"},
      {"2024-05-01T12:00:00.0000001Z", 100, "2024-05-01T12:00:00.000000100+00:00"},
      {"2024-05-01T12:00:00.123456789Z", 123456789, "2024-05-01T12:00:00.123456789+00:00"},
      {"2024-05-01T12:00:00.000000001Z", 1, "2024-05-01T12:00:00.000000001+00:00"},
      {"2024-05-01T12:00:00.999999999+01:00", 999999999, "2024-05-01T11:00:00.999999999+00:00"},
      {"9999-12-31T23:59:59.999999999Z", 999999999, "9999-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timestamp parsed = must_parse(c.text);
    EXPECT_EQ(parsed.nanos(), c.nanos);
    EXPECT_EQ(parsed.to_rfc3339(), c.printed);
  }
}

// Before the epoch the seconds floor and the nanos count forward. -1 s with 500000000 ns prints
// 23:59:59.500 on 31 December 1969, and -86401 s with 1 ns prints 23:59:59.000000001 on 30
// December.
TEST(TimestampTest, PrintsInstantsBeforeTheEpochWithPositiveFractions) {
  EXPECT_EQ(must_make(-1, 500000000).to_rfc3339(), "1969-12-31T23:59:59.500+00:00");
  EXPECT_EQ(must_make(-86400).to_rfc3339(), "1969-12-31T00:00:00+00:00");
  EXPECT_EQ(must_make(-86401, 1).to_rfc3339(), "1969-12-30T23:59:59.000000001+00:00");
  EXPECT_EQ(must_make(kMinSeconds, 10).to_rfc3339(), "0000-01-01T00:00:00.000000010+00:00");
}

// Leap years are those divisible by 4, except centuries not divisible by 400. So 1900 and 2100
// lack 29 February, while 2000, 0000 and 9996 have it. Hours stop at 23, minutes and seconds at
// 59, and offsets at 23:59. Every rejection here reports the same out-of-range message.
TEST(TimestampTest, ValidatesCalendarDatesIncludingLeapYears) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29T00:00:00Z", true},       {"2023-02-29T00:00:00Z", false},
      {"1900-02-29T00:00:00Z", false},      {"2000-02-29T00:00:00Z", true},
      {"0000-02-29T00:00:00Z", true},       {"9996-02-29T00:00:00Z", true},
      {"2100-02-29T00:00:00Z", false},      {"2024-02-30T00:00:00Z", false},
      {"2024-04-30T00:00:00Z", true},       {"2024-04-31T00:00:00Z", false},
      {"2024-12-31T00:00:00Z", true},       {"2024-01-32T00:00:00Z", false},
      {"2024-00-10T00:00:00Z", false},      {"2024-13-10T00:00:00Z", false},
      {"2024-05-00T00:00:00Z", false},      {"2024-05-01T23:59:59Z", true},
      {"2024-05-01T24:00:00Z", false},      {"2024-05-01T12:60:00Z", false},
      {"2024-05-01T12:00:60Z", false},  // leap seconds are not representable
      {"2016-12-31T23:59:60Z", false},      {"2024-05-01T12:00:00+23:59", true},
      {"2024-05-01T12:00:00+24:00", false}, {"2024-05-01T12:00:00-00:60", false},
      {"2024-05-01T12:00:00+99:99", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Timestamp::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid);
    // The message is read only when the case is invalid and the parse failed. An unexpected
    // success, already reported above, therefore never calls error() on a value.
    if (!c.valid && !parsed) {
      EXPECT_EQ(parsed.error().message, "input is out of range");
    }
  }
}

// The range applies to the instant after the offset is removed, not to the written fields.
// "0000-01-01T00:30:00+01:00" is 23:30 UTC on the day before the minimum and is refused. "-00:01"
// on the minimum moves it one minute later and stays inside.
TEST(TimestampTest, RejectsInstantsOutsideTheRangeAfterTheOffset) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"0000-01-01T00:00:00Z", true},
      {"0000-01-01T00:30:00+01:00", false},
      {"0000-01-01T00:00:00+00:01", false},
      {"0000-01-01T00:00:00-00:01", true},
      {"0000-01-01T23:59:59+23:59", true},
      {"9999-12-31T23:59:59.999999999Z", true},
      {"9999-12-31T23:59:59-00:01", false},
      {"9999-12-31T23:00:00-01:00", false},
      {"9999-12-31T22:59:59.999999999-01:00", true},
      {"9999-12-31T00:00:00-23:59", true},
      {"9999-12-31T00:01:00-23:59", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Timestamp::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid);
    if (!c.valid && !parsed) {
      EXPECT_EQ(parsed.error().message, "input is out of range");
    }
  }
}

TEST(TimestampTest, RejectsMalformedShapesWithTheProblemNamed) {
  struct Case {
    // text is a std::string so that one case can hold an embedded NUL, built with an explicit
    // length of 21.
    std::string text;
    std::string_view message;
  };
  // Text that stops where a field is still required is premature. A date alone, or a date-time
  // without an offset, is not enough. A wrong byte where a digit or separator belongs is invalid,
  // and anything after a complete offset is trailing. So "12:00" ends early, while "12:00Z" has
  // "Z" where ":" belongs.
  const std::string_view kPremature = "premature end of input";
  const std::string_view kNotEnough = "input is not enough for unique date and time";
  const std::string_view kInvalid = "input contains invalid characters";
  const std::string_view kTrailing = "trailing input";
  const Case cases[] = {
      {"", kPremature},
      {"2024", kPremature},
      {"2024-05", kPremature},
      {"2024-05-0", kPremature},
      {"2024-05-01", kNotEnough},
      {"2024-05-01T", kPremature},
      {"2024-05-01T12:00", kPremature},
      {"2024-05-01T12:00:0", kPremature},
      {"2024-05-01T12:00:00", kNotEnough},
      {"2024-05-01T12:00:00.5", kNotEnough},
      {"2024-05-01T12:00:00.", kPremature},
      {"2024-05-01T12:00:00+02", kPremature},
      {"2024-05-01T12:00:00+02:", kPremature},
      {"2024-05-01T12:00:00+02:0", kPremature},
      {"2024-05-01 12:00:00Z", kInvalid},
      {"2024-05-0112:00:00Z", kInvalid},
      {"2024-05-01X12:00:00Z", kInvalid},
      {" 2024-05-01T12:00:00Z", kInvalid},
      {"24-05-01T12:00:00Z", kInvalid},
      {"+2024-05-01T12:00:00Z", kInvalid},
      {"12024-05-01T12:00:00Z", kInvalid},
      {"2024/05/01T12:00:00Z", kInvalid},
      {"2024-5-01T12:00:00Z", kInvalid},
      {"2024-05-01T1:00:00Z", kInvalid},
      {"2024-05-01T12.00.00Z", kInvalid},
      {"2024-05-01T12:00Z", kInvalid},
      {"2024-05-01T12:00:00.Z", kInvalid},
      {"2024-05-01T12:00:00,5Z", kInvalid},
      {"2024-05-01T12:00:00 Z", kInvalid},
      {"2024-05-01T12:00:00UTC", kInvalid},
      {"2024-05-01T12:00:00+0200", kInvalid},
      {"2024-05-01T12:00:00+2:00", kInvalid},
      {"2024-05-01T12:00:00+02-00", kInvalid},
      {"2024-05-01T12:00:00\xc3\xa9", kInvalid},
      {std::string("2024-05-01T12:00:00\0Z", 21), kInvalid},
      {"2024-05-01T12:00:00Z ", kTrailing},
      {"2024-05-01T12:00:00ZZ", kTrailing},
      {"2024-05-01T12:00:00Z[UTC]", kTrailing},
      {"2024-05-01T12:00:00+02:000", kTrailing},
      {"2024-05-01T12:00:00.1234567890Z", "fractional seconds have more than 9 digits"},
      {"2024-05-01T12:00:00.00000000000000000000000001Z",
       "fractional seconds have more than 9 digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Timestamp::parse(c.text);
    // The streamed text is evaluated only when the assertion fails, that is when parsed holds a
    // value, so dereferencing it there is valid.
    ASSERT_FALSE(parsed.has_value()) << parsed->to_rfc3339();
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

// Equality and order follow the instant. Three offsets of 10:00Z compare equal, and 11:00+02:00 is
// 09:00Z, so it is earlier than 10:00Z.
TEST(TimestampTest, ComparesInstantsRegardlessOfOffset) {
  const Timestamp utc = must_parse("2024-05-01T10:00:00Z");
  EXPECT_EQ(must_parse("2024-05-01T12:00:00+02:00"), utc);
  EXPECT_EQ(must_parse("2024-05-01T05:30:00-04:30"), utc);
  EXPECT_EQ(must_parse("2024-04-30T23:00:00-11:00"), utc);
  // Later wall-clock text can be the earlier instant.
  EXPECT_LT(must_parse("2024-05-01T11:00:00+02:00"), must_parse("2024-05-01T10:00:00+00:00"));
  EXPECT_GT(must_parse("2024-05-01T09:00:00-02:00"), must_parse("2024-05-01T10:00:00Z"));
  // Fractions order within the same second.
  EXPECT_LT(must_parse("2024-05-01T10:00:00.1Z"), must_parse("2024-05-01T10:00:00.100000001Z"));
  EXPECT_LT(must_parse("2024-05-01T10:00:00.999999999Z"), must_parse("2024-05-01T10:00:01Z"));
}

// Seconds must lie between kMinSeconds and kMaxSeconds inclusive, and nanos must be below
// 1000000000. The int64 extremes and UINT32_MAX nanos are refused rather than wrapped.
TEST(TimestampTest, FromUnixChecksRangeAndNanos) {
  EXPECT_TRUE(Timestamp::from_unix(kMinSeconds).has_value());
  EXPECT_TRUE(Timestamp::from_unix(kMaxSeconds, 999999999).has_value());
  struct Case {
    int64_t seconds;
    uint32_t nanos;
  };
  const Case rejected[] = {{kMinSeconds - 1, 0}, {kMaxSeconds + 1, 0}, {kInt64Max, 0},
                           {kInt64Min, 0},       {0, 1000000000},      {0, UINT32_MAX}};
  for (const auto& c : rejected) {
    SCOPED_TRACE(testing::Message() << c.seconds << "." << c.nanos);
    EXPECT_FALSE(Timestamp::from_unix(c.seconds, c.nanos).has_value());
  }
  EXPECT_EQ(Timestamp::from_unix(kMaxSeconds + 1).error().message, "timestamp out of range");
  // A default Timestamp is the epoch.
  EXPECT_EQ(Timestamp{}.to_rfc3339(), "1970-01-01T00:00:00+00:00");
}

// plus adds signed seconds and nanos, then normalizes to floored seconds with nanos in
// 0..999999999. From 0, -2500000000 ns gives -3 s plus 500000000 ns. From 1 ns, adding kInt64Min
// ns gives -9223372036.854775807 s. That floors to -9223372037 s with 1000000000 - 854775807 =
// 145224193 ns.
TEST(TimestampTest, PlusNormalizesSignedDurations) {
  struct Case {
    int64_t start_seconds;
    uint32_t start_nanos;
    int64_t seconds;
    int64_t nanos;
    int64_t expected_seconds;
    uint32_t expected_nanos;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 1, 0},
      {0, 0, -1, 0, -1, 0},
      {0, 0, 0, -1, -1, 999999999},
      {0, 500000000, 0, 500000000, 1, 0},
      {0, 999999999, 0, 999999999, 1, 999999998},
      {0, 0, 0, 2500000000, 2, 500000000},
      {0, 0, 0, -2500000000, -3, 500000000},
      {10, 100, -3, 1000000000, 8, 100},
      {10, 0, 5, -5000000000, 10, 0},
      {0, 1, 0, kInt64Min, -9223372037, 145224193},
      {0, 0, 0, kInt64Max, 9223372036, 854775807},
      {kMaxSeconds, 0, 0, 999999999, kMaxSeconds, 999999999},
      {kMinSeconds, 1, 0, -1, kMinSeconds, 0},
      {kMaxSeconds, 0, kMinSeconds - kMaxSeconds, 0, kMinSeconds, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start_seconds << "." << c.start_nanos << " + " << c.seconds
                                    << "s " << c.nanos << "ns");
    const auto moved = must_make(c.start_seconds, c.start_nanos).plus(c.seconds, c.nanos);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_EQ(moved->unix_seconds(), c.expected_seconds);
    EXPECT_EQ(moved->nanos(), c.expected_nanos);
  }
}

// Any result outside the range is an error, including sums that would overflow int64 before
// normalizing, such as kInt64Max seconds plus kInt64Max nanos. All of them report "timestamp out
// of range".
TEST(TimestampTest, PlusReportsLeavingTheRangeAndInt64OverflowAsErrors) {
  struct Case {
    int64_t start_seconds;
    uint32_t start_nanos;
    int64_t seconds;
    int64_t nanos;
  };
  const Case cases[] = {
      {kMaxSeconds, 0, 1, 0},
      {kMaxSeconds, 1, 0, 999999999},
      {kMinSeconds, 0, 0, -1},
      {kMinSeconds, 0, -1, 0},
      {kMaxSeconds, 999999999, kInt64Max, kInt64Max},
      {kMaxSeconds, 0, kInt64Max, 0},
      {kMinSeconds, 0, kInt64Min, 0},
      {kMinSeconds, 0, kInt64Min, kInt64Min},
      {1, 0, kInt64Max, 0},
      {-1, 0, kInt64Min, 0},
      {0, 0, kInt64Max, kInt64Max},
      {0, 0, kInt64Min, kInt64Min},
      {0, 999999999, kInt64Max, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start_seconds << "." << c.start_nanos << " + " << c.seconds
                                    << "s " << c.nanos << "ns");
    const auto moved = must_make(c.start_seconds, c.start_nanos).plus(c.seconds, c.nanos);
    ASSERT_FALSE(moved.has_value()) << moved->to_rfc3339();
    EXPECT_EQ(moved.error().message, "timestamp out of range");
  }
}

// now is read between two clock readings, so in nanoseconds it must lie between them.
TEST(TimestampTest, NowFollowsTheSystemClock) {
  const auto before = std::chrono::system_clock::now();
  const Timestamp now = Timestamp::now();
  const auto after = std::chrono::system_clock::now();
  const auto as_nanos = [](auto point) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
  };
  // Combined into nanoseconds to compare with the clock readings. This fits in int64 for instants
  // before 2262-04-11T23:47:16Z, the same limit as the clock's nanosecond count.
  const int64_t now_nanos = now.unix_seconds() * 1'000'000'000 + now.nanos();
  EXPECT_LE(as_nanos(before), now_nanos);
  EXPECT_LE(now_nanos, as_nanos(after));
  EXPECT_LT(now.nanos(), 1'000'000'000u);
}

// An independent model of the calendar: whole years and months are counted one by one, so
// it shares no arithmetic with the era-based conversion under test.
class DayCountingCalendar {
 public:
  // Walks back from 1970 by subtracting the lengths of years 1969 down to 0, which lands on the
  // day number of 0000-01-01. It then records a start for every year from 0 through 10000; the
  // entry for 10000 is the end of year 9999 in civil_text's search.
  DayCountingCalendar() {
    // year_start_days_[y] is the day number (1970-01-01 = 0) of 1 January of year y.
    int64_t days = 0;
    for (int year = 1970; year > 0; --year) days -= year_length(year - 1);
    for (int year = 0; year <= 10000; ++year) {
      year_start_days_.push_back(days);
      days += year_length(year);
    }
  }

  // The Gregorian rule is applied to year 0 as well, which counts as leap since 0 % 400 == 0.
  static bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
  static int year_length(int year) { return is_leap(year) ? 366 : 365; }
  static int month_length(int year, int month) {
    if (month == 2) return is_leap(year) ? 29 : 28;
    return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
  }

  // year must be 0 to 10000 to index the table. Full months are summed, then day - 1 is added;
  // 1970-03-01 gives 0 + 31 + 28 + 0 = 59.
  int64_t day_number(int year, int month, int day) const {
    int64_t days = year_start_days_[static_cast<size_t>(year)];
    for (int m = 1; m < month; ++m) days += month_length(year, m);
    return days + day - 1;
  }

  // Renders a Unix second as "YYYY-MM-DDThh:mm:ss" by walking years and months.
  std::string civil_text(int64_t unix_seconds) const {
    // C++ division truncates toward zero, so a negative second needs the correction below. -1
    // gives day 0 with remainder -1, which becomes day -1 and second 86399.
    int64_t day = unix_seconds / 86400;
    int64_t second_of_day = unix_seconds % 86400;
    if (second_of_day < 0) {
      second_of_day += 86400;
      --day;
    }
    // A linear scan for the last year starting on or before day. The year < 10000 bound keeps year
    // + 1 inside the table.
    int year = 0;
    while (year < 10000 && year_start_days_[static_cast<size_t>(year) + 1] <= day) ++year;
    int64_t day_of_year = day - year_start_days_[static_cast<size_t>(year)];
    // Whole months are subtracted until the rest fits in the current month, leaving a zero-based
    // day.
    int month = 1;
    while (day_of_year >= month_length(year, month)) day_of_year -= month_length(year, month++);
    // day_of_year is zero-based, hence the + 1.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day_of_year + 1,
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
  }

 private:
  std::vector<int64_t> year_start_days_;
};

// Texts are built from random fields and checked against this calendar for validity, seconds,
// nanos, printed form and a round trip.
TEST(TimestampTest, AgreesWithDayCountingOnRandomTexts) {
  const DayCountingCalendar calendar;
  // A fixed seed makes the three thousand cases the same on every run.
  std::mt19937_64 random(20240501);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 3000; ++i) {
    // Every tenth case hugs a range edge so that offsets push some of them outside.
    const bool near_edge = i % 10 == 0;
    // Edge cases use year 0 or 1 on 1 January, or 9998 or 9999 on 31 December. A positive offset
    // on 0000-01-01 or a negative one on 9999-12-31 pushes the instant outside the range.
    const int year =
        near_edge ? (uniform(0, 1) == 0 ? uniform(0, 1) : uniform(9998, 9999)) : uniform(0, 9999);
    const int month = near_edge ? (year < 5000 ? 1 : 12) : uniform(1, 12);
    // The day is drawn within the month's length, so every date is valid and only the range can
    // make a case fail.
    const int day = near_edge ? (year < 5000 ? 1 : 31)
                              : uniform(1, DayCountingCalendar::month_length(year, month));
    const int hour = uniform(0, 23);
    const int minute = uniform(0, 59);
    const int second = uniform(0, 59);
    const int fraction_digits = uniform(0, 9);
    std::string fraction;
    for (int d = 0; d < fraction_digits; ++d)
      fraction.push_back(static_cast<char>('0' + uniform(0, 9)));
    // Kinds 0 and 1 both keep "Z", so about half the cases are UTC, a quarter positive and a
    // quarter negative.
    const int offset_kind = uniform(0, 3);
    const int offset_hours = uniform(0, 23);
    const int offset_minutes = uniform(0, 59);
    std::string offset = "Z";
    int offset_seconds = 0;
    if (offset_kind >= 2) {
      const char sign = offset_kind == 2 ? '+' : '-';
      offset = fmt::format("{}{:02}:{:02}", sign, offset_hours, offset_minutes);
      // The sign is applied here so that subtracting offset_seconds turns local time into UTC;
      // +05:45 gives 20700.
      offset_seconds = (sign == '+' ? 1 : -1) * (offset_hours * 3600 + offset_minutes * 60);
    }
    const std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{}", year, month, day, hour, minute,
                    second, fraction.empty() ? "" : ".", fraction, offset);
    SCOPED_TRACE(text);

    // Local seconds minus the offset, as the parser must compute them.
    const int64_t expected_seconds = calendar.day_number(year, month, day) * 86400 + hour * 3600 +
                                     minute * 60 + second - offset_seconds;
    uint32_t expected_nanos = 0;
    // Pads the digits to nine places, so "12" becomes 120000000.
    for (int d = 0; d < 9; ++d) {
      expected_nanos =
          expected_nanos * 10 +
          (d < fraction_digits ? static_cast<uint32_t>(fraction[static_cast<size_t>(d)] - '0') : 0);
    }
    // Valid exactly when the UTC instant lies inside the inclusive range.
    const bool expected_valid = expected_seconds >= kMinSeconds && expected_seconds <= kMaxSeconds;

    const auto parsed = Timestamp::parse(text);
    // ASSERT stops at the first disagreement, since the checks after it assume a parsed value.
    ASSERT_EQ(parsed.has_value(), expected_valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->unix_seconds(), expected_seconds);
    EXPECT_EQ(parsed->nanos(), expected_nanos);
    const std::string printed = parsed->to_rfc3339();
    // The first 19 characters are the date and time before any fraction or offset, and to_rfc3339
    // always prints UTC.
    EXPECT_EQ(printed.substr(0, 19), calendar.civil_text(expected_seconds));
    // Parsing the printed text must give back the same instant.
    EXPECT_EQ(must_parse(printed), *parsed) << printed;
  }
}

TEST(TimestampTest, PrintsRandomInstantsLikeDayCounting) {
  const DayCountingCalendar calendar;
  std::mt19937_64 random(7);
  // Whole seconds drawn across the full range print with no fraction, so the text is the civil
  // time plus "+00:00".
  std::uniform_int_distribution<int64_t> seconds_in_range(kMinSeconds, kMaxSeconds);
  for (int i = 0; i < 3000; ++i) {
    const int64_t seconds = seconds_in_range(random);
    const Timestamp instant = must_make(seconds);
    SCOPED_TRACE(seconds);
    EXPECT_EQ(instant.to_rfc3339(), calendar.civil_text(seconds) + "+00:00");
  }
}

}  // namespace
}  // namespace kiv::util
