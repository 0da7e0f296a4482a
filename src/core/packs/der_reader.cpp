// DER element reading.
#include "packs/der_reader.h"

#include <optional>

#include <fmt/format.h>

namespace kiv::packs {

// Leaves the position unchanged; nullopt only at the end of the data.
std::optional<uint8_t> DerReader::peek_tag() const {
  if (at_end()) return std::nullopt;
  return data_[position_];
}

// On any error the position stays where it was; only a complete element advances it.
std::expected<DerElement, std::string> DerReader::read_any() {
  const size_t remaining = data_.size() - position_;
  if (remaining < 2) return std::unexpected(std::string("unexpected end of data"));
  const uint8_t tag = data_[position_];
  // Low five bits all set mark the high-tag-number form, whose tag continues in further bytes.
  if ((tag & 0x1f) == 0x1f) return std::unexpected(std::string("unsupported multi-byte tag"));
  size_t header = 2;
  size_t length = data_[position_ + 1];
  // Long form: the low seven bits count the length bytes that follow, at most four, read
  // big-endian. Example: 0x81 0x80 gives 128, while 0x81 0x7f and 0x82 0x00 0x80 are refused as
  // non-canonical.
  if (length & 0x80) {
    const size_t length_bytes = length & 0x7f;
    if (length_bytes == 0) return std::unexpected(std::string("indefinite length is not DER"));
    if (length_bytes > 4) return std::unexpected(std::string("length too large"));
    if (remaining < 2 + length_bytes) return std::unexpected(std::string("unexpected end of data"));
    length = 0;
    for (size_t i = 0; i < length_bytes; ++i) length = (length << 8) | data_[position_ + 2 + i];
    // DER uses the shortest form: no leading zero byte, and the long form only from 128.
    if (data_[position_ + 2] == 0 || length < 0x80)
      return std::unexpected(std::string("non-canonical length"));
    header += length_bytes;
  }
  // The subtraction cannot wrap, because the checks above ensure `remaining` covers the whole
  // header.
  if (length > remaining - header) return std::unexpected(std::string("length exceeds the data"));
  DerElement element{tag, data_.subspan(position_ + header, length)};
  position_ += header + length;
  return element;
}

// Peeks at the tag first so that a missing or mismatched element names `what`; errors from
// read_any pass through without it.
std::expected<std::span<const uint8_t>, std::string> DerReader::read(uint8_t tag, const char* what) {
  auto next = peek_tag();
  if (!next) return std::unexpected(fmt::format("unexpected end of data (expected {})", what));
  if (*next != tag) return std::unexpected(fmt::format("unexpected tag 0x{:02x} (expected {})", *next, what));
  auto element = read_any();
  if (!element) return std::unexpected(element.error());
  return element->contents;
}

// Each arc is base-128 with the high bit set on all but its last byte; 0x80 at an arc's start
// would be a leading zero, and the final byte must close an arc.
std::expected<std::string, std::string> object_identifier_text(std::span<const uint8_t> contents) {
  if (contents.empty() || (contents.back() & 0x80))
    return std::unexpected(std::string("malformed OBJECT IDENTIFIER"));
  std::string text;
  uint64_t arc = 0;
  bool first = true;
  bool arc_start = true;
  for (uint8_t byte : contents) {
    if (arc_start && byte == 0x80) return std::unexpected(std::string("malformed OBJECT IDENTIFIER"));
    // Refuses a shift that would push high bits out of the 64-bit arc.
    if (arc > (UINT64_MAX >> 7)) return std::unexpected(std::string("OBJECT IDENTIFIER arc too large"));
    arc = (arc << 7) | (byte & 0x7f);
    arc_start = (byte & 0x80) == 0;
    if (!arc_start) continue;
    if (first) {
      // The first value packs two arcs as 40 * first + second with first capped at 2: 39 gives
      // "0.39", 85 gives "2.5".
      const uint64_t head = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      fmt::format_to(std::back_inserter(text), "{}.{}", head, arc - head * 40);
      first = false;
    } else {
      fmt::format_to(std::back_inserter(text), ".{}", arc);
    }
    arc = 0;
  }
  return text;
}

}  // namespace kiv::packs
