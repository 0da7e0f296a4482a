// 16-byte UUIDs (RFC 9562): version 5 (SHA-1 name-based) and version 4 (random), the
// lower-case hyphenated text form, and parsing of that form (hex digits of either case).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::util {

struct UuidError {
  std::string message;
};

class Uuid {
 public:
  constexpr Uuid() = default;  // the nil UUID
  explicit constexpr Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Version 5: SHA-1 over the namespace's 16 bytes followed by `name`'s bytes.
  static Uuid v5(const Uuid& namespace_id, std::string_view name);
  // Version 4 from the operating system's random source. A failing random source is an
  // error value ("Random source failed").
  static std::expected<Uuid, UuidError> v4();

  // Accepts exactly the 8-4-4-4-12 hyphenated form. Errors name the problem, for example
  // "invalid length: expected 36 characters, found 3" or
  // "invalid character: expected a hexadecimal digit, found 'x' at 5".
  static std::expected<Uuid, UuidError> parse(std::string_view text);

  std::string to_string() const;  // lower-case hyphenated
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  uint8_t version() const { return bytes_[6] >> 4; }

  auto operator<=>(const Uuid&) const = default;
  // Two words compared in registers: ids are compared on every index lookup, where a call
  // to memcmp for 16 bytes would cost more than the comparison.
  bool operator==(const Uuid& other) const {
    uint64_t mine[2];
    uint64_t theirs[2];
    std::memcpy(mine, bytes_.data(), sizeof mine);
    std::memcpy(theirs, other.bytes_.data(), sizeof theirs);
    return ((mine[0] ^ theirs[0]) | (mine[1] ^ theirs[1])) == 0;
  }

 private:
  std::array<uint8_t, 16> bytes_{};
};

struct UuidHash {
  size_t operator()(const Uuid& id) const noexcept;
};

}  // namespace kiv::util
