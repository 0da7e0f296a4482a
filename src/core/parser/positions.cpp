// Line and column counting over UTF-8 source text.
#include "parser/positions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kiv::parser {

namespace {

// Characters in [begin, end): every byte that is not a UTF-8 continuation byte starts one.
size_t count_characters(const char* begin, const char* end) {
  size_t count = 0;
  for (const char* p = begin; p < end; ++p) {
    count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  }
  return count;
}

}  // namespace

LineColumn line_column_at(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  const char* begin = text.data();
  const char* target = begin + offset;
  const char* line_start = begin;
  size_t line = 1;
  while (line_start < target) {
    const void* found = std::memchr(line_start, '\n', static_cast<size_t>(target - line_start));
    if (found == nullptr) break;
    line_start = static_cast<const char*>(found) + 1;
    ++line;
  }
  return {line, 1 + count_characters(line_start, target)};
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
    line_starts_.push_back(static_cast<size_t>(p - begin));
  }
}

LineColumn LineIndex::at(size_t offset) const {
  offset = std::min(offset, text_.size());
  // `line` counts the line starts at or before `offset`. Queries mostly come in source
  // order, so a few steps forward from the last answer's line usually find it.
  size_t line = 0;
  if (cached_.line != 0 && offset >= cached_offset_) {
    line = cached_.line;
    for (int step = 0; step < 8 && line < line_starts_.size() && line_starts_[line] <= offset; ++step) ++line;
  }
  if (line == 0 || (line < line_starts_.size() && line_starts_[line] <= offset)) {
    auto after = std::upper_bound(line_starts_.begin() + static_cast<std::ptrdiff_t>(line), line_starts_.end(), offset);
    line = static_cast<size_t>(after - line_starts_.begin());
  }
  size_t line_start = line_starts_[line - 1];
  const char* data = text_.data();
  LineColumn result;
  if (cached_.line == line && cached_offset_ >= line_start && cached_offset_ <= offset) {
    result = {line, cached_.column + count_characters(data + cached_offset_, data + offset)};
  } else {
    result = {line, 1 + count_characters(data + line_start, data + offset)};
  }
  cached_offset_ = offset;
  cached_ = result;
  return result;
}

}  // namespace kiv::parser
