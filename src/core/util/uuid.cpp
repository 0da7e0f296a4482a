// UUID versions 4 and 5, the hyphenated text form and its parser.
#include "util/uuid.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "util/hashing.h"
#include "util/unicode.h"

namespace kiv::util {

namespace {

constexpr size_t kTextLength = 36;

constexpr bool is_group_separator_position(size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

// Stamps the version nibble and the RFC 9562 variant bits (10) onto raw bytes.
Uuid with_version(std::array<uint8_t, 16> bytes, uint8_t version) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | (version << 4));
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

// Error texts quote the offending byte; anything that is not printable ASCII is shown as
// \xNN so that a message never carries invalid UTF-8 or control characters.
std::string quoted_byte(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  return fmt::format("\\x{:02x}", byte);
}

UuidError invalid_character(char c, size_t index) {
  return {fmt::format("invalid character: expected a hexadecimal digit, found '{}' at {}", quoted_byte(c),
                      index)};
}

UuidError invalid_group_separator(char c, size_t index) {
  return {fmt::format("invalid group separator: expected '-', found '{}' at {}", quoted_byte(c), index)};
}

}  // namespace

Uuid Uuid::v5(const Uuid& namespace_id, std::string_view name) {
  std::string hashed_input;
  hashed_input.reserve(namespace_id.bytes_.size() + name.size());
  hashed_input.append(reinterpret_cast<const char*>(namespace_id.bytes_.data()), namespace_id.bytes_.size());
  hashed_input.append(name);
  const auto digest = sha1(hashed_input);
  std::array<uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return with_version(bytes, 5);
}

namespace {

// Random bytes are drawn from the source a block at a time and handed out 16 at a time.
// A forked child must not hand out what its parent still holds, so every fork moves the
// generation on and a pool filled under an older generation is thrown away.
std::atomic<uint64_t> fork_generation{1};

void count_fork() {
  fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct RandomPool {
  static constexpr size_t kSize = 512;
  std::array<uint8_t, kSize> bytes{};
  size_t used = kSize;
  uint64_t generation = 0;

  bool take(std::array<uint8_t, 16>& out) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, count_fork); });
    const uint64_t current = fork_generation.load(std::memory_order_relaxed);
    if (used + out.size() > bytes.size() || generation != current) {
      if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
      used = 0;
      generation = current;
    }
    std::memcpy(out.data(), bytes.data() + used, out.size());
    std::memset(bytes.data() + used, 0, out.size());
    used += out.size();
    return true;
  }
};

}  // namespace

std::expected<Uuid, UuidError> Uuid::v4() {
  thread_local RandomPool pool;
  std::array<uint8_t, 16> bytes{};
  if (!pool.take(bytes)) return std::unexpected(UuidError{"Random source failed"});
  return with_version(bytes, 4);
}

std::expected<Uuid, UuidError> Uuid::parse(std::string_view text) {
  if (text.size() != kTextLength) {
    return std::unexpected(
        UuidError{fmt::format("invalid length: expected {} characters, found {}", kTextLength, text.size())});
  }
  std::array<uint8_t, 16> bytes{};
  size_t nibble_count = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (is_group_separator_position(index)) {
      if (c != '-') return std::unexpected(invalid_group_separator(c, index));
      continue;
    }
    const int value = hex_digit_value(c);
    if (value < 0) return std::unexpected(invalid_character(c, index));
    uint8_t& byte = bytes[nibble_count / 2];
    byte = static_cast<uint8_t>(nibble_count % 2 == 0 ? value << 4 : byte | value);
    ++nibble_count;
  }
  return Uuid(bytes);
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kTextLength);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes_[i] >> 4]);
    text.push_back(kDigits[bytes_[i] & 0x0f]);
  }
  return text;
}

size_t UuidHash::operator()(const Uuid& id) const noexcept {
  uint64_t high = 0;
  uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), sizeof high);
  std::memcpy(&low, id.bytes().data() + sizeof high, sizeof low);
  // Random and SHA-1 derived ids are already well mixed; the multiply keeps hand-made ids
  // that differ only in one half from colliding.
  return static_cast<size_t>(high * 0x9e3779b97f4a7c15ULL ^ low);
}

}  // namespace kiv::util
