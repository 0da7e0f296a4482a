// The echoed form of values written into messages: short values unchanged, long ones cut
// at 200 bytes on a UTF-8 character boundary and marked with "...".
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "util/echo.h"

namespace kiv::util {
namespace {

TEST(Echo, ValuesUpToTheLimitAreUnchanged) {
  const std::string cases[] = {"", "x", std::string(199, 'a'), std::string(200, 'a'),
                               std::string(198, 'a') + "\xc3\xa9"};  // 200 bytes ending in a character
  for (const std::string& value : cases) {
    EXPECT_EQ(echoed(value), value) << value.size();
    EXPECT_FALSE(echo(value).cut());
    EXPECT_EQ(fmt::format("'{}'", echo(value)), "'" + value + "'");
  }
}

TEST(Echo, LongValuesKeepTheirFirstBytesAndEndInDots) {
  const std::string head(200, 'b');
  const std::string cases[] = {head + "c", head + std::string(10'000'000, 'c'), head + "\xc3\xa9"};
  for (const std::string& value : cases) {
    EXPECT_EQ(echoed(value), head + "...") << value.size();
    EXPECT_TRUE(echo(value).cut());
    EXPECT_EQ(fmt::format("Unknown '{}'", echo(value)), "Unknown '" + head + "...'");
  }
}

TEST(Echo, TheCutNeverSplitsACharacter) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::string a199(199, 'a'), a198(198, 'a'), a197(197, 'a');
  const Case cases[] = {
      // A two-byte character over bytes 199 and 200 is left out whole.
      {a199 + "\xc3\xa9" + "z", a199 + "..."},
      // A three-byte character over bytes 199 to 201, and one over 198 to 200.
      {a199 + "\xe2\x82\xac" + "z", a199 + "..."},
      {a198 + "\xe2\x82\xac" + "z", a198 + "..."},
      // A four-byte character starting at byte 198 (index 197) is left out whole.
      {a197 + "\xf0\x9f\x98\x80" + "z", a197 + "..."},
      // A four-byte character ending exactly at byte 200 stays.
      {std::string(196, 'a') + "\xf0\x9f\x98\x80" + "z", std::string(196, 'a') + "\xf0\x9f\x98\x80..."},
      // Only multi-byte characters: 66 three-byte characters fit in 200 bytes.
      {[] {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "\xe2\x82\xac";
         return text;
       }(),
       [] {
         std::string text;
         for (int i = 0; i < 66; ++i) text += "\xe2\x82\xac";
         return text + "...";
       }()},
      // Bytes that are not UTF-8 at all are cut where they fall.
      {std::string(300, '\x80'), std::string(200, '\x80') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(echoed(c.value), c.expected) << c.value.size();
}

}  // namespace
}  // namespace kiv::util
