// The pretty record writer. Generic values and expressions come from the shared writers and
// are indented to stand at the writer's current level.
#include "parser/ast/pretty_record_writer.h"

#include <fmt/format.h>

#include "policy/expression_json_output.h"
#include "policy/expression_walk.h"

namespace kiv::parser::ast {
namespace {

// No node of the tagged form takes more lines than this (an aggregation comprehension with
// a window and a target unit takes eleven).
constexpr size_t kMaxLinesPerNode = 12;
// Bytes of one line beyond its indentation, not counting texts from the source: keys,
// punctuation, numbers and operator names.
constexpr size_t kMaxFixedBytesPerLine = 40;

// More bytes than the pretty text of `expression` standing at `base_depth` can take,
// without its texts (names, strings, units), which the source bounds.
size_t indented_size_bound(const policy::Expression& expression, size_t base_depth) {
  struct Sizer {
    size_t depth;
    size_t total = 0;
    void enter(const policy::Expression&) {
      ++depth;
      total += kMaxLinesPerNode * (2 * depth + kMaxFixedBytesPerLine);
    }
    void leave(const policy::Expression&) { --depth; }
  };
  Sizer sizer{base_depth};
  policy::walk(expression, sizer);
  return sizer.total;
}

}  // namespace

void PrettyRecordWriter::open(char opener) {
  out_ += opener;
  has_entries_.push_back(false);
}

void PrettyRecordWriter::close(char closer) {
  const bool had_entries = has_entries_.back();
  has_entries_.pop_back();
  if (had_entries) next_line();
  out_ += closer;
}

void PrettyRecordWriter::next_line() {
  out_ += '\n';
  out_.append(2 * has_entries_.size(), ' ');
}

void PrettyRecordWriter::element() {
  if (has_entries_.back()) out_ += ',';
  has_entries_.back() = true;
  next_line();
}

void PrettyRecordWriter::key(std::string_view name) {
  element();
  util::append_json_string(out_, name);
  out_ += ": ";
}

void PrettyRecordWriter::string(std::string_view text) {
  util::append_json_string(out_, text);
}

void PrettyRecordWriter::integer(int64_t value) {
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void PrettyRecordWriter::boolean(bool value) {
  out_ += value ? "true" : "false";
}

void PrettyRecordWriter::json(const util::Json& value) {
  if (!value.is_structured()) {
    out_ += util::write_json_compact(value);
    return;
  }
  // Strings never hold a raw line break in JSON text, so each '\n' starts a new line.
  const std::string text = util::write_json_pretty(value);
  const size_t indent = 2 * has_entries_.size();
  for (const char c : text) {
    out_ += c;
    if (c == '\n') out_.append(indent, ' ');
  }
}

void PrettyRecordWriter::expression(const policy::Expression& expression) {
  const size_t depth = has_entries_.size();
  const size_t left = max_bytes_ > out_.size() ? max_bytes_ - out_.size() : 0;
  if (exhausted_ || indented_size_bound(expression, depth) > left) {
    exhausted_ = true;
    return;
  }
  policy::append_expression_tagged_json(out_, expression, policy::JsonLayout::Pretty, depth);
}

}  // namespace kiv::parser::ast
