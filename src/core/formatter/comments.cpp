// Finding comments: the textual header scan and the string-aware scan of all comments.
#include "formatter/comments.h"

namespace kiv::formatter {

// All-white-space input gives an empty view. Otherwise the range is inclusive of the last kept
// character, hence the + 1.
std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

std::vector<Comment> header_comments(std::string_view source) {
  std::vector<Comment> comments;
  size_t line_number = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t newline = source.find('\n', start);
    if (newline == std::string_view::npos) newline = source.size();
    ++line_number;
    const std::string_view line = trim_whitespace(source.substr(start, newline - start));
    if (!line.empty()) {
      if (!line.starts_with("//")) break;
      comments.push_back(Comment{std::string(trim_whitespace(line.substr(2))), line_number});
    }
    // Stops after the last line when the text does not end with a newline, where start would
    // otherwise pass the end.
    if (newline == source.size()) break;
    start = newline + 1;
  }
  return comments;
}

namespace {

// Past the string literal or multi-line string starting at `pos` (a double quote).
size_t skip_string(std::string_view source, size_t pos) {
  // A triple quote is treated as a multi-line string only when a closing triple quote exists.
  // Otherwise the text is scanned as an ordinary string, where a backslash skips the next
  // character.
  if (source.substr(pos, 3) == "\"\"\"") {
    const size_t close = source.find("\"\"\"", pos + 3);
    if (close != std::string_view::npos) return close + 3;
  }
  size_t i = pos + 1;
  while (i < source.size() && source[i] != '"') i += source[i] == '\\' ? 2 : 1;
  // An unterminated string yields a position at or past the end, and the caller's loop condition
  // and bounds check stop there.
  return i + 1;
}

}  // namespace

// The end offset is the newline itself, so the next iteration counts that line break. code_seen is
// never reset, so only comments before any code are marked in_header. '\v' and '\f' count as code
// here.
std::vector<SourceComment> scan_comments(std::string_view source) {
  std::vector<SourceComment> comments;
  size_t line = 1;
  bool code_on_line = false;
  bool code_seen = false;
  size_t pos = 0;
  while (pos < source.size()) {
    const char c = source[pos];
    if (c == '\n') {
      ++line;
      code_on_line = false;
      ++pos;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++pos;
    } else if (c == '/' && pos + 1 < source.size() && source[pos + 1] == '/') {
      size_t end = source.find('\n', pos);
      if (end == std::string_view::npos) end = source.size();
      comments.push_back(SourceComment{std::string(trim_whitespace(source.substr(pos + 2, end - pos - 2))),
                                       pos, end, line, code_on_line, !code_seen});
      pos = end;
    } else {
      code_on_line = true;
      code_seen = true;
      const size_t next = c == '"' ? skip_string(source, pos) : pos + 1;
      // Counts the line breaks a multi-line string spans, bounded by the text's end for an
      // unterminated string.
      for (size_t i = pos; i < next && i < source.size(); ++i) line += source[i] == '\n' ? 1 : 0;
      if (next > pos + 1 && source.substr(pos, next - pos).find('\n') != std::string_view::npos) {
        code_on_line = true;  // the string ends on a later line, which holds code too
      }
      pos = next;
    }
  }
  return comments;
}

}  // namespace kiv::formatter
