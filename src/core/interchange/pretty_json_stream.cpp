// PrettyJsonStream: containers, members and values, indented by their depth.
#include "interchange/pretty_json_stream.h"

namespace kiv::interchange {

void PrettyJsonStream::open(char opener) {
  out_.push_back(opener);
  empty_.push_back(true);
}

void PrettyJsonStream::close(char closer) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) new_line();
  out_.push_back(closer);
}

void PrettyJsonStream::key(std::string_view name) {
  next_entry();
  util::append_json_string(out_, name);
  out_.append(": ");
}

void PrettyJsonStream::element() {
  next_entry();
}

void PrettyJsonStream::string(std::string_view text) {
  util::append_json_string(out_, text);
}

void PrettyJsonStream::boolean(bool value) {
  out_.append(value ? "true" : "false");
}

void PrettyJsonStream::json(const util::Json& value) {
  scratch_ = util::write_json_pretty(value);
  // The writer escapes every line break inside strings, so each one in its text starts a
  // new line of the layout and takes the indentation of this depth.
  const size_t indent = 2 * empty_.size();
  size_t run_start = 0;
  for (size_t at = scratch_.find('\n'); at != std::string::npos; at = scratch_.find('\n', at + 1)) {
    out_.append(scratch_, run_start, at + 1 - run_start);
    out_.append(indent, ' ');
    run_start = at + 1;
  }
  out_.append(scratch_, run_start);
}

void PrettyJsonStream::next_entry() {
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  new_line();
}

void PrettyJsonStream::new_line() {
  out_.push_back('\n');
  out_.append(2 * empty_.size(), ' ');
}

}  // namespace kiv::interchange
