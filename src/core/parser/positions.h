// Lines and columns of byte offsets in source text. A line break is "\n" or the pair "\r\n"
// (a lone "\r" is an ordinary character); columns count Unicode characters, not bytes. Both
// start at 1. The text is expected to be valid UTF-8 (the parser checks it first); on other
// bytes the counts stay defined but count only the bytes that can start a character.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kiv::parser {

struct LineColumn {
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

// One position; linear in the offset.
LineColumn line_column_at(std::string_view text, size_t offset);

// Many positions over one text: the line starts are found once, and a query at or after
// the previous one on the same line only counts the characters in between, so walking a
// tree in source order costs time linear in the text even when it is a single line.
// Offsets past the end are clamped to the end.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  LineColumn at(size_t offset) const;

 private:
  std::string_view text_;
  std::vector<size_t> line_starts_;
  // The last answer, reused by the next query when it lies on the same line further on.
  mutable size_t cached_offset_ = 0;
  mutable LineColumn cached_{};
};

}  // namespace kiv::parser
