// A streaming writer of pretty JSON (two spaces per level, one member or element per
// line, ": " after keys, empty containers as {} and []) for documents whose keys the caller
// writes in a fixed order. Generic values inside go through the core's own pretty writer
// and are indented to their place, so the text is what writing the whole document as one
// value would give.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace kiv::interchange {

class PrettyJsonStream {
 public:
  explicit PrettyJsonStream(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Starts a member of the innermost object; its value is written next.
  void key(std::string_view name);
  // Starts an element of the innermost array; its value is written next.
  void element();

  void string(std::string_view text);
  void boolean(bool value);
  void json(const util::Json& value);

  void string_member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }

 private:
  void open(char opener);
  void close(char closer);
  void next_entry();
  void new_line();

  std::string& out_;
  std::string scratch_;
  // One entry per open container: whether it is still empty.
  std::vector<bool> empty_;
};

}  // namespace kiv::interchange
