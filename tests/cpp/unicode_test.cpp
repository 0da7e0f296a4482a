// UTF-8 decoding and Unicode case mapping.
#include <gtest/gtest.h>

#include "util/unicode.h"

namespace kiv::util {
namespace {

TEST(Unicode, LowerCasing) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"MASS", "mass"},
      {"ÉNERGIE", "énergie"},
      {"İstanbul", "i\xcc\x87stanbul"},
      {"ΟΔΟΣ", "οδος"},        // final sigma at the end of a word
      {"ΣΑ", "σα"},            // a sigma starting a word is not final
      {"ΑΣ ΒΣ", "ας βς"},
      {"abc\xff", "abc\xff"},  // invalid bytes pass through
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(to_lower(input), expected) << input;
}

TEST(Unicode, UpperCasing) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("élan"), "ÉLAN");
  EXPECT_EQ(to_upper("a\xc3"), "A\xc3");
}

TEST(Unicode, DecodingAndCategories) {
  std::string_view text = "aé€😀\xff";
  size_t offset = 0;
  EXPECT_EQ(decode_utf8(text, offset), 'a');
  EXPECT_EQ(decode_utf8(text, offset), 0xE9);
  EXPECT_EQ(decode_utf8(text, offset), 0x20AC);
  EXPECT_EQ(decode_utf8(text, offset), 0x1F600);
  EXPECT_EQ(decode_utf8(text, offset), -1);
  EXPECT_EQ(offset, text.size());
  EXPECT_EQ(count_code_points(text), 5u);
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_TRUE(is_valid_utf8("aé€😀"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_TRUE(is_letter(0xE9));
  EXPECT_TRUE(is_letter(0x4E2D));
  EXPECT_FALSE(is_letter('1'));
  EXPECT_TRUE(is_number('7'));
  EXPECT_TRUE(is_number(0x0663));  // Arabic-Indic digit three
  EXPECT_TRUE(is_number(0x2167));  // Roman numeral eight
  EXPECT_FALSE(is_number('_'));
}

}  // namespace
}  // namespace kiv::util
