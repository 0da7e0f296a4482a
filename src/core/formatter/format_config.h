// The formatter's options.
#pragma once

#include <cstddef>

namespace kiv::formatter {

struct FormatConfig {
  size_t indent_width = 4;        // spaces per level when use_tabs is false
  bool use_tabs = false;          // one tab per level instead of spaces
  bool trailing_newline = true;   // the output ends with "\n" (always, in this system)
  bool preserve_comments = true;  // reproduce the source's comments
  bool sort_imports = true;       // imports ordered by module text
};

}  // namespace kiv::formatter
