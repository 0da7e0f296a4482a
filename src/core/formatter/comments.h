// Comments of a source text. The syntax tree holds none, so the formatter finds them in
// the raw text and puts them back around the declarations it prints.
//
// - `header_comments`: the full-line comments that open the file, before its first line of
//   code (blank lines between them ignored). The scan is textual, line by line: the text of
//   a comment is what follows the first "//" of its trimmed line, trimmed.
// - `scan_comments`: every comment of a text that parses, found by skipping string literals
//   and multi-line strings, so that "//" inside a string is not taken for a comment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::formatter {

struct Comment {
  std::string text;
  size_t line = 0;  // from 1
};

std::vector<Comment> header_comments(std::string_view source);

struct SourceComment {
  std::string text;         // after "//", trimmed
  size_t begin = 0;         // offset of "//"
  size_t end = 0;           // offset of the end of its line (before "\n")
  size_t line = 0;          // from 1
  bool after_code = false;  // code precedes it on its line
  bool in_header = false;   // one of the header comments (no code anywhere before it)
};

std::vector<SourceComment> scan_comments(std::string_view source);

// Leading and trailing white space (" ", "\t", "\r", "\n", "\v", "\f") removed.
std::string_view trim_whitespace(std::string_view text);

}  // namespace kiv::formatter
