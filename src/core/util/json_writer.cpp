// The JSON writers, compact and pretty. Values are walked with an explicit stack of open
// containers, because values built inside the core may be nested arbitrarily deep.
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/cancellation.h"
#include "util/double_text.h"
#include "util/echo.h"

namespace kiv::util {
namespace {

// memcpy reads eight bytes from any alignment; needs_escape only asks whether any byte matches, so
// the host byte order does not matter.
uint64_t load_word(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes of `word` is a quote, a backslash or below U+0020.
bool needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // Nonzero exactly when some byte of x is zero. XOR with a repeated character turns that
  // character's bytes into zero.
  auto has_zero_byte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  // A byte at 0x80 or above has its high bit cleared by ~word, so only bytes below 0x20 can set
  // the result. Either way, append_json_string rechecks each byte, so a word flagged here costs
  // only speed.
  const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return control || has_zero_byte(word ^ (kOnes * '"')) || has_zero_byte(word ^ (kOnes * '\\'));
}

void append_integer(std::string& out, auto integer) {
  // 24 bytes hold the longest 64-bit integer text, which is 20 characters.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), integer);
  out.append(buffer.data(), result.ptr);
}

// Writes a value with an explicit stack of open containers, in compact or pretty layout.
class JsonWriter {
 public:
  JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  // The root is written first. Each pass then either closes the innermost finished container or
  // writes a separator, a line start and the next element. An element that is itself a nonempty
  // container only pushes a frame and is continued on later passes, so depth adds no recursion.
  void write(const Json& root) {
    write_value(root);
    while (!stack_.empty()) {
      OpenContainer& innermost = stack_.back();
      if (innermost.finished()) {
        const char closer = innermost.closer();
        stack_.pop_back();
        // After the pop, the closer goes at its parent's depth. So [1] pretty becomes "[", "\n
        // 1", "\n]".
        start_line(stack_.size());
        out_.push_back(closer);
        continue;
      }
      if (!innermost.first) out_.push_back(',');
      innermost.first = false;
      start_line(stack_.size());
      const Json& element = innermost.next_element(*this);
      write_value(element);  // may push, invalidating `innermost`
    }
  }

 private:
  // Exactly one of array and object is set; the iterators point into the caller's value, which
  // must outlive write().
  struct OpenContainer {
    const Json::array_t* array = nullptr;
    const Json::object_t* object = nullptr;
    Json::array_t::const_iterator next_in_array;
    Json::object_t::const_iterator next_in_object;
    bool first = true;

    bool finished() const {
      return array != nullptr ? next_in_array == array->end() : next_in_object == object->end();
    }
    char closer() const { return array != nullptr ? ']' : '}'; }

    // Returns the next element (after writing an object member's key) and advances.
    const Json& next_element(JsonWriter& writer) {
      if (array != nullptr) return *next_in_array++;
      const auto& [key, member] = *next_in_object++;
      append_json_string(writer.out_, key);
      writer.out_.append(writer.pretty_ ? ": " : ":");
      return member;
    }
  };

  void start_line(size_t depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    // Two spaces per open container; compact output gets no line breaks at all.
    out_.append(2 * depth, ' ');
  }

  void write_value(const Json& value) {
    // Every value passes through step once, scalars and containers alike.
    cancellation_.step();
    switch (value.type()) {
      case Json::value_t::null:
      // A discarded value has no JSON text and is written as null.
      case Json::value_t::discarded:
        out_.append("null");
        break;
      case Json::value_t::boolean:
        out_.append(value.get<bool>() ? "true" : "false");
        break;
      case Json::value_t::number_integer:
        append_integer(out_, value.get<int64_t>());
        break;
      case Json::value_t::number_unsigned:
        append_integer(out_, value.get<uint64_t>());
        break;
      case Json::value_t::number_float: {
        const double number = value.get<double>();
        // JSON has no text for NaN or infinity; such values never come from the reader.
        if (std::isfinite(number)) {
          append_json_double(out_, number);
        } else {
          out_.append("null");
        }
        break;
      }
      case Json::value_t::string:
        append_json_string(out_, value.get_ref<const Json::string_t&>());
        break;
      case Json::value_t::binary:
        write_bytes(value.get_binary());
        break;
      case Json::value_t::array:
        open_array(value.get_ref<const Json::array_t&>());
        break;
      case Json::value_t::object:
        open_object(value.get_ref<const Json::object_t&>());
        break;
    }
  }

  void open_array(const Json::array_t& array) {
    // Empty containers are written whole and never pushed. Otherwise pretty output would give
    // "[\n]".
    if (array.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    OpenContainer container;
    container.array = &array;
    container.next_in_array = array.begin();
    stack_.push_back(container);
  }

  void open_object(const Json::object_t& object) {
    if (object.empty()) {
      out_.append("{}");
      return;
    }
    out_.push_back('{');
    OpenContainer container;
    container.object = &object;
    container.next_in_object = object.begin();
    stack_.push_back(container);
  }

  // Binary values are not JSON; they are written as an array of their byte values.
  void write_bytes(const Json::binary_t& bytes) {
    if (bytes.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    // The bytes are written inline at one level deeper than the current depth, as a container's
    // elements would be; compact {1, 255} gives [1,255].
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) out_.push_back(',');
      start_line(stack_.size() + 1);
      // The cast makes to_chars print the byte as a number.
      append_integer(out_, static_cast<unsigned>(bytes[i]));
    }
    start_line(stack_.size());
    out_.push_back(']');
  }

  std::string& out_;
  bool pretty_;
  std::vector<OpenContainer> stack_;
  CancellationCounter cancellation_;
};

std::string write_json(const Json& value, bool pretty) {
  std::string out;
  JsonWriter(out, pretty).write(value);
  return out;
}

}  // namespace

std::string write_json_compact(const Json& value) {
  return write_json(value, false);
}

std::string write_json_pretty(const Json& value) {
  return write_json(value, true);
}

std::string echoed_json(const Json& value) {
  return echoed(write_json_compact(value));
}

// Unescaped runs are copied in bulk: run_start is the first byte not yet copied. Bytes at or above
// 0x80 pass through, so UTF-8 text is kept as it is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out.push_back('"');
  size_t run_start = 0;
  size_t i = 0;
  for (;;) {
    // Eight bytes at a time while none needs an escape.
    while (i + 8 <= text.size() && !needs_escape(load_word(text.data() + i))) i += 8;
    if (i >= text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[i++]);
    // Here i already points past the byte, so the run to copy ends at i - 1. For a"b, "a" is
    // copied, then \" is written, then run_start moves to b.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run_start, i - 1 - run_start));
    run_start = i;
    out.push_back('\\');
    switch (byte) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out.append("u00");
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
        break;
    }
  }
  // Copies whatever run remains after the last escape, which is the whole text when nothing needed
  // escaping.
  out.append(text.substr(run_start));
  out.push_back('"');
}

}  // namespace kiv::util
