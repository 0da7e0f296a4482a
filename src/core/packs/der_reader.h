// A reader of the DER elements that key structures are made of: tag, definite minimal
// length, contents. Every read is bounds-checked; nothing recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace kiv::packs {

namespace der_tag {
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectIdentifier = 0x06;
inline constexpr uint8_t kSequence = 0x30;
}  // namespace der_tag

struct DerElement {
  uint8_t tag = 0;
  std::span<const uint8_t> contents;
};

class DerReader {
 public:
  explicit DerReader(std::span<const uint8_t> data) : data_(data) {}

  bool at_end() const { return position_ == data_.size(); }
  // The tag of the next element, if any.
  std::optional<uint8_t> peek_tag() const;
  // The next element, whatever its tag.
  std::expected<DerElement, std::string> read_any();
  // The contents of the next element, which must carry `tag` (`what` names it in the error).
  std::expected<std::span<const uint8_t>, std::string> read(uint8_t tag, const char* what);

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
};

// "1.3.101.112" for the contents of an OBJECT IDENTIFIER; an error for a malformed one.
std::expected<std::string, std::string> object_identifier_text(std::span<const uint8_t> contents);

}  // namespace kiv::packs
