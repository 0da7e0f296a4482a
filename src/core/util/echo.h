// The echoed form of a value written into a message. Error texts quote what they were given
// (a name, a number as written, a path, a pattern, a JSON value) so the reader can find it,
// but a value from a model, a JSON document or a file can be megabytes long. A message
// therefore embeds at most the first 200 bytes of each value, cut back to the start of a
// UTF-8 character, followed by "..."; values of at most 200 bytes appear unchanged.
//
//   fmt::format("Undefined entity '{}'", util::echo(name))
//   "Unknown collection: " + util::echoed(name)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kiv::util {

// The longest value, in bytes, a message embeds in full.
inline constexpr size_t kEchoLimitBytes = 200;

// A view of the value: format it in the same expression that names the value.
class Echo {
 public:
  explicit constexpr Echo(std::string_view value)
      : kept_(value.substr(0, kept_length(value))), cut_(kept_.size() < value.size()) {}

  // The bytes of the value the message shows, and whether any were left out.
  constexpr std::string_view kept() const { return kept_; }
  constexpr bool cut() const { return cut_; }

  std::string str() const {
    std::string text(kept_);
    if (cut_) text += "...";
    return text;
  }

 private:
  static constexpr bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  }

  // kEchoLimitBytes, moved back so the cut does not split a UTF-8 sequence: a sequence is at
  // most four bytes long, so at most three continuation bytes are given back. (Bytes that
  // are not UTF-8 at all are cut where they fall.)
  static constexpr size_t kept_length(std::string_view value) {
    if (value.size() <= kEchoLimitBytes) return value.size();
    size_t length = kEchoLimitBytes;
    for (int step = 0; step < 3 && length > 0 && is_continuation_byte(value[length]); ++step) --length;
    if (is_continuation_byte(value[length])) length = kEchoLimitBytes;
    return length;
  }

  std::string_view kept_;
  bool cut_;
};

inline Echo echo(std::string_view value) {
  return Echo(value);
}

// The echoed form as a string, for messages built by concatenation.
inline std::string echoed(std::string_view value) {
  return Echo(value).str();
}

}  // namespace kiv::util

template <>
struct fmt::formatter<kiv::util::Echo> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const kiv::util::Echo& value, FormatContext& context) const {
    if (!value.cut()) return fmt::formatter<std::string_view>::format(value.kept(), context);
    return fmt::formatter<std::string_view>::format(value.str(), context);
  }
};
