// The formatter's options.
#pragma once

#include <cstddef>

namespace kiv::formatter {

// The widest indentation a caller may ask for: wide enough for any taste, narrow enough
// that the printed text stays proportional to its source.
inline constexpr size_t kMaxIndentWidth = 64;

struct FormatConfig {
  size_t indent_width = 4;        // spaces per level when use_tabs is false; at most kMaxIndentWidth
  bool use_tabs = false;          // one tab per level instead of spaces
  bool trailing_newline = true;   // the output ends with "\n" (always, in this system)
  bool preserve_comments = true;  // reproduce the source's comments
  bool sort_imports = true;       // imports ordered by module text
};

}  // namespace kiv::formatter
