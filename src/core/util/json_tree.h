// A JSON text as a tree of positioned nodes: every value knows where it starts and ends
// in the text, and objects keep their members in text order, duplicate keys included.
// Record readers use it to report errors at the place they occur, in the form
// "{problem} at line {line} column {column}", and to refuse duplicate keys that a plain
// JSON value silently collapses.
//
// Positions follow the JSON reader's convention: lines count '\n' from 1, and a
// position after consuming `offset` bytes has the column "characters consumed on its
// line", so an error about a value that was just read points at its last character.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace kiv::util {

class JsonTree {
 public:
  enum class Kind : uint8_t { Null, Boolean, Number, String, Array, Object };

  struct Node {
    Kind kind;
    // Arrays: index into elements; objects: index into members. Scalars: where their
    // decoded value is kept (booleans: the value itself; numbers: index into numbers;
    // strings with escapes: index into decoded strings).
    uint32_t first_child = 0;
    uint32_t child_count = 0;  // containers; strings: 1 when decoded text is kept apart
    size_t begin = 0;          // offset of the first character
    size_t end = 0;            // offset one past the last character
  };

  struct Member {
    std::string_view key;  // decoded; a view of the text or of the tree's own storage
    size_t key_end = 0;    // offset one past the key's closing quote
    uint32_t value = 0;    // node index
  };

  // Reads `text` in one pass (errors are the JSON reader's). The tree refers to `text`,
  // which must outlive it.
  static std::expected<JsonTree, JsonError> parse(std::string_view text);

  // Keys and strings may be views of the tree's own storage, so a tree moves but does not
  // copy.
  JsonTree(JsonTree&&) = default;
  JsonTree& operator=(JsonTree&&) = default;
  JsonTree(const JsonTree&) = delete;
  JsonTree& operator=(const JsonTree&) = delete;

  uint32_t root() const { return 0; }
  const Node& node(uint32_t index) const { return nodes_[index]; }
  // Array elements in order.
  uint32_t element(uint32_t array, uint32_t position) const {
    return elements_[node(array).first_child + position];
  }
  // Object members in text order.
  const Member& member(uint32_t object, uint32_t position) const {
    return members_[node(object).first_child + position];
  }

  // The node as a JSON value (objects keep the last of duplicate keys).
  Json value(uint32_t index) const;
  // A scalar node as a JSON value (containers give null).
  Json scalar_value(uint32_t index) const;
  // The decoded text of a string node.
  std::string_view string_at(uint32_t index) const;
  std::string_view text_of(uint32_t index) const;
  std::string_view source() const { return text_; }

  // " at line {line} column {column}" for the position after consuming `offset` bytes.
  std::string position_suffix(size_t offset) const;

 private:
  explicit JsonTree(std::string_view text) : text_(text) {}
  friend class JsonTreeSink;

  struct Number {
    enum class Type : uint8_t { Signed, Unsigned, Double } type;
    union {
      int64_t signed_value;
      uint64_t unsigned_value;
      double double_value;
    };
  };

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> elements_;
  std::vector<Member> members_;
  std::vector<Number> numbers_;
  // Strings and keys that had escapes; a deque, so views of earlier ones stay valid.
  std::deque<std::string> decoded_strings_;
};

}  // namespace kiv::util
