// UUID derivation, generation, text form and parsing; version 5 results were computed with
// Python's uuid.uuid5.
#include "util/uuid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <unordered_set>

namespace kiv::util {
namespace {

// The v5 cases get their namespaces by parsing these strings, so every v5 expectation also relies
// on Uuid::parse accepting them. The nil and max entries give namespaces with all bits clear and
// all bits set.
constexpr std::string_view kDnsNamespace = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
constexpr std::string_view kUrlNamespace = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
constexpr std::string_view kNilNamespace = "00000000-0000-0000-0000-000000000000";
constexpr std::string_view kMaxNamespace = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// The streamed parse error is evaluated only when the expectation fails, so error() is never read
// from a successful result. After a failure the test continues with a default Uuid, which makes
// later comparisons fail instead of crashing.
Uuid must_parse(std::string_view text) {
  auto parsed = Uuid::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return parsed.value_or(Uuid{});
}

// Holds one derivation: the namespace in text form, the name bytes, and the lowercase text
// expected from Uuid::v5.
struct V5Case {
  std::string_view namespace_text;
  std::string name;
  std::string_view expected;
};

TEST(UuidTest, V5MatchesReferenceDerivation) {
  // 200 bytes plus the 16 namespace bytes span several 64-byte SHA-1 blocks. This checks that the
  // whole name is hashed.
  const std::string long_name(200, 'a');
  // The expected values came from Python, which hashes a str name as UTF-8. This case passes only
  // if v5 hashes these bytes unchanged.
  const std::string unicode_name = "Ünïcödé ✓ 日本";
  // The explicit length of 3 keeps the NUL and the 'b' after it in the name. Building it from the
  // literal alone would stop at the NUL.
  const std::string nul_name("a\0b", 3);
  const V5Case cases[] = {
      {kDnsNamespace, "default::Customer", "870d251a-48af-59d2-b9e6-6b39785d0519"},
      {kDnsNamespace, "", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      {kDnsNamespace, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {kDnsNamespace, unicode_name, "e1e3fd8d-abfe-5ab0-968d-d1905b3b50c7"},
      {kDnsNamespace, long_name, "fe30bfa6-ef90-59b3-b108-118411d0f0ab"},
      {kDnsNamespace, nul_name, "0a63f66b-e02f-5d2d-9fd4-aad819cf5352"},
      {kUrlNamespace, "default::Customer", "afb6e04b-4a1a-5635-9da7-d3e13effd84b"},
      {kUrlNamespace, "", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
      {kUrlNamespace, unicode_name, "61ee6cef-9776-5e7c-b4b1-847534e13bcf"},
      {kNilNamespace, "default::Customer", "4b51b734-e6ec-56fb-a632-f089553fc986"},
      {kNilNamespace, "", "e129f27c-5103-5c5c-844b-cdf0a15e160d"},
      {kMaxNamespace, "python.org", "a41f099a-490a-57aa-a997-7dbcd912c96e"},
      {kMaxNamespace, nul_name, "996b926b-7750-502d-95e4-87bb70bd0571"},
  };
  for (const auto& c : cases) {
    // All cases run through the same line, so the trace labels each failure with its namespace and
    // name.
    SCOPED_TRACE(testing::Message() << c.namespace_text << " / " << c.name);
    const Uuid id = Uuid::v5(must_parse(c.namespace_text), c.name);
    EXPECT_EQ(id.to_string(), c.expected);
    // The version nibble must read 5 even though the rest of the id comes from hash output.
    EXPECT_EQ(id.version(), 5);
  }
}

TEST(UuidTest, V4HasVersionAndVariantBitsAndDiffers) {
  std::unordered_set<Uuid, UuidHash> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = Uuid::v4();
    // v4 can return an error instead of an id. ASSERT stops the test before the error case is
    // dereferenced.
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_EQ(id->version(), 4);
    // The mask 0xc0 keeps the top two bits of byte 8, and they must be binary 10 for the standard
    // variant.
    EXPECT_EQ(id->bytes()[8] & 0xc0, 0x80);
    // Index 14 is 8 + 1 + 4 + 1, the first digit after the second hyphen. It prints the high
    // nibble of byte 6, the version.
    EXPECT_EQ(id->to_string()[14], '4');
    // insert returns false for a duplicate, so any repeat within the 64 draws fails the test.
    EXPECT_TRUE(seen.insert(*id).second) << "repeated " << id->to_string();
  }
}

// Random ids are drawn from a buffer; a forked child must not repeat what its parent draws
// next.
TEST(UuidTest, V4DiffersBetweenParentAndForkedChild) {
  ASSERT_TRUE(Uuid::v4().has_value());  // the parent's buffer is filled before the fork
  int channel[2];
  // The child sends its 16 raw bytes through the pipe, because assertions in the child would not
  // reach the parent's results.
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto id = Uuid::v4();
    // If v4 fails in the child it sends all-zero bytes, and the final check rejects them.
    const std::array<uint8_t, 16> bytes = id ? id->bytes() : std::array<uint8_t, 16>{};
    const bool written = write(channel[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // _exit skips the exit handlers and static destructors copied from the parent.
    _exit(written ? 0 : 1);
  }
  // The parent closes its write end, so read sees end of file and does not block forever if the
  // child dies without writing.
  close(channel[1]);
  std::array<uint8_t, 16> child_bytes{};
  ASSERT_EQ(read(channel[0], child_bytes.data(), child_bytes.size()), 16);
  close(channel[0]);
  int status = 0;
  // The parent draws only after the child has drawn and exited. If the fork had left both
  // processes with the same buffered bytes, the two ids would match.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto parent_id = Uuid::v4();
  ASSERT_TRUE(parent_id.has_value());
  EXPECT_NE(Uuid(child_bytes), *parent_id);
  // An all-zero id means the child's v4 call failed.
  EXPECT_NE(Uuid(child_bytes), Uuid());
}

TEST(UuidTest, ParseAcceptsEitherCaseAndPrintsLowerCase) {
  const Uuid lower = must_parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const Uuid upper = must_parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  const Uuid mixed = must_parse("6Ba7b810-9dAd-11D1-80b4-00C04fd430c8");
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower, mixed);
  EXPECT_EQ(upper.to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  // The bytes come out in text order, two hex digits per byte, with the hyphens skipped.
  const std::array<uint8_t, 16> expected_bytes = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(lower.bytes(), expected_bytes);
  // The digit after the second hyphen is '1', so this parsed namespace reports version 1.
  EXPECT_EQ(lower.version(), 1);
  EXPECT_EQ(Uuid{}.to_string(), kNilNamespace);
  EXPECT_EQ(must_parse(kMaxNamespace).to_string(), kMaxNamespace);
}

// Length is checked before content, so any input that is not 36 bytes long gets the length
// message. Positions are zero-based byte offsets. Separators belong at 8, 13, 18 and 23. Bytes
// that do not print are shown as lowercase \xNN.
TEST(UuidTest, ParseRejectsMalformedTextWithExactMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "invalid length: expected 36 characters, found 0"},
      {"abc", "invalid length: expected 36 characters, found 3"},
      {"6ba7b8109dad11d180b400c04fd430c8", "invalid length: expected 36 characters, found 32"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "invalid length: expected 36 characters, found 37"},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "invalid length: expected 36 characters, found 38"},
      // Length counts bytes: 35 ASCII characters plus a two-byte 'é'.
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c\xc3\xa9", "invalid length: expected 36 characters, found 37"},
      {"6ba7bx10-9dad-11d1-80b4-00c04fd430c8",
       "invalid character: expected a hexadecimal digit, found 'x' at 5"},
      {"g0000000-0000-0000-0000-000000000000",
       "invalid character: expected a hexadecimal digit, found 'g' at 0"},
      {"00000000-0000-0000-0000-00000000000G",
       "invalid character: expected a hexadecimal digit, found 'G' at 35"},
      {"0000000--0000-0000-0000-000000000000",
       "invalid character: expected a hexadecimal digit, found '-' at 7"},
      {"00000000-0000-0000-0000-0000000000 0",
       "invalid character: expected a hexadecimal digit, found ' ' at 34"},
      {"00000000-0000-0000-0000-0000000000\xc3\xa9",
       "invalid character: expected a hexadecimal digit, found '\\xc3' at 34"},
      {std::string("00000000-0000-0000-0000-00000000000\0", 36),
       "invalid character: expected a hexadecimal digit, found '\\x00' at 35"},
      {"00000000-0000-0000-0000-00000000000\n",
       "invalid character: expected a hexadecimal digit, found '\\x0a' at 35"},
      {"000000000-000-0000-0000-000000000000", "invalid group separator: expected '-', found '0' at 8"},
      {"00000000-0000_0000-0000-000000000000", "invalid group separator: expected '-', found '_' at 13"},
      {"00000000-0000-0000:0000-000000000000", "invalid group separator: expected '-', found ':' at 18"},
      {"00000000-0000-0000-0000\xff"
       "000000000000",
       "invalid group separator: expected '-', found '\\xff' at 23"},
      // The first offending position is reported.
      {"0000000x-0000-0000_0000-000000000000",
       "invalid character: expected a hexadecimal digit, found 'x' at 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Uuid::parse(c.text);
    // ASSERT_FALSE runs before error() is read, so error() is only called on a failed result.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

// low differs from nil only in its last byte and high only in byte 3. low < high therefore shows
// that comparison weighs earlier bytes first.
TEST(UuidTest, OrderingFollowsBytesAndHashSeparatesHalves) {
  const Uuid low = must_parse("00000000-0000-0000-0000-000000000001");
  const Uuid high = must_parse("00000001-0000-0000-0000-000000000000");
  EXPECT_LT(low, high);
  EXPECT_LT(Uuid{}, low);
  const UuidHash hash;
  // Two separately parsed equal ids must hash the same, as unordered_set requires.
  EXPECT_EQ(hash(low), hash(must_parse("00000000-0000-0000-0000-000000000001")));
  // Ids that swap the same bits between halves must not collide.
  EXPECT_NE(hash(must_parse("00000000-0000-0001-0000-000000000000")),
            hash(must_parse("00000000-0000-0000-0000-000000000001")));
  EXPECT_NE(hash(Uuid{}), hash(low));
}

}  // namespace
}  // namespace kiv::util
