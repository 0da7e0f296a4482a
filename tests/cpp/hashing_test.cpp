// Digests checked against vectors computed independently with Python's hashlib and the
// xxhash package.
#include "util/hashing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::util {
namespace {

// Checks the hashing utilities against fixed reference digests. Each DigestCase holds one input
// with its expected SHA-1 hex, SHA-256 hex and XXH64 value, and one loop runs every digest
// function on it. sha1 and sha256 return byte containers, which as_text turns into strings for
// to_hex. sha256_hash_text must equal "sha256:" followed by the SHA-256 hex. A separate test fixes
// the hex format itself.
std::string bytes_0_to_255() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The hex digests are lower-case strings; the XXH64 value is compared as an integer.
struct DigestCase {
  std::string input;
  const char* sha1_hex;
  const char* sha256_hex;
  uint64_t xxh64;
};

// The inputs cover empty data, short text, a 1000-byte repeat, every byte value, bytes above 0x7f
// and an embedded NUL.
std::vector<DigestCase> digest_cases() {
  return {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0xef46db3751d8e999ULL},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 0x44bc2cf5ad770999ULL},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
       "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592", 0x0b242d361fda71bcULL},
      {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba",
       "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3", 0x56e43b712eda4223ULL},
      {bytes_0_to_255(), "4916d6bdb7f78e6803698cab32d1586ea457dfc8",
       "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880", 0x1facbe8406cd904bULL},
      {"caf\xc3\xa9 \xe2\x9c\x93", "bd809a169df7946f78051311981f5c8bc884a905",
       "3c15bbb0672ec7f843be05677dce1b0c2fb7e64a16618e498decbbdf3b6cd6e2", 0x632eaa61ebbab7c6ULL},
      // An embedded NUL must be hashed, not treated as the end of the data.
      {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
       "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138", 0xb51b25d68d1338c1ULL},
  };
}

// Copies the raw bytes with an explicit length, so digests containing zero bytes keep their full
// size. It accepts any container that has data() and size().
std::string as_text(const auto& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

TEST(HashingTest, DigestsMatchReferenceVectors) {
  for (const auto& c : digest_cases()) {
    // Failures are labelled by input size, because several inputs do not print readably.
    SCOPED_TRACE(testing::Message() << "input of " << c.input.size() << " bytes");
    EXPECT_EQ(to_hex(as_text(sha1(c.input))), c.sha1_hex);
    EXPECT_EQ(to_hex(as_text(sha256(c.input))), c.sha256_hex);
    EXPECT_EQ(sha256_hash_text(c.input), std::string("sha256:") + c.sha256_hex);
    EXPECT_EQ(xxh64(c.input), c.xxh64);
  }
}

TEST(HashingTest, ToHexWritesTwoLowerCaseDigitsPerByteMostSignificantFirst) {
  EXPECT_EQ(to_hex(""), "");
  EXPECT_EQ(to_hex(std::string("\x00\x01\x0f\x10\xab\xff", 6)), "00010f10abff");
  // Each byte becomes two hex characters, so byte 0x9a starts at character 2*0x9a = 308. The eight
  // characters from there cover bytes 0x9a to 0x9d.
  EXPECT_EQ(to_hex(bytes_0_to_255()).substr(2 * 0x9a, 8), "9a9b9c9d");
}

}  // namespace
}  // namespace kiv::util
