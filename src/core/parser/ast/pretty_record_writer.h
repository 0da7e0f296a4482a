// A streaming writer of pretty JSON for records whose keys come in a fixed order: two spaces
// of indentation per level, one member or element per line, ": " after keys, and empty
// objects and arrays as {} and []. Members are written in the order they are given, unlike
// the core's generic JSON objects, whose keys are sorted.
//
// Indentation makes the text of a deep expression grow with the square of its depth (a
// chain of 100,000 `and`s would need tens of gigabytes), so the writer has a byte budget:
// an expression whose text could exceed what is left is not written, and `exhausted()`
// tells the caller the document is incomplete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/expression.h"
#include "util/json.h"

namespace kiv::parser::ast {

class PrettyRecordWriter {
 public:
  PrettyRecordWriter(std::string& out, size_t max_bytes) : out_(out), max_bytes_(max_bytes) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Starts a member of the innermost object; its value is written next.
  void key(std::string_view name);
  // Starts an element of the innermost array; its value is written next.
  void element();

  void string(std::string_view text);
  void integer(int64_t value);
  void boolean(bool value);
  // A generic JSON value (object keys in ascending order).
  void json(const util::Json& value);
  // An expression in its tagged form, unless its text could overrun the budget.
  void expression(const policy::Expression& expression);

  // Whether the budget ran out: the text is then incomplete.
  bool exhausted() const { return exhausted_ || out_.size() > max_bytes_; }

  // Shorthands for members.
  void string_member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void optional_string_member(std::string_view name, const std::optional<std::string>& text) {
    if (text) string_member(name, *text);
  }

 private:
  void open(char opener);
  void close(char closer);
  void next_line();

  std::string& out_;
  size_t max_bytes_;
  bool exhausted_ = false;
  // One entry per open container: whether it has an entry yet.
  std::vector<bool> has_entries_;
};

}  // namespace kiv::parser::ast
