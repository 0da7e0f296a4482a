// Finding and reading the source files of a workspace.
//
// A workspace is named by paths: a file stands for itself, a folder for every "*.kiv" file
// below it. Folders whose name starts with "." are skipped; symbolic links are followed,
// a folder reached a second time (through a link) is not walked again, and a link that
// leads back into a folder being walked is reported as a loop. Paths keep the form they
// were given in (a folder "models" yields "models/a.kiv") and are listed in byte order,
// each once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workspace/diagnostic.h"

namespace kiv::workspace {

struct FoundFiles {
  std::vector<std::string> paths;        // in byte order, no duplicates
  std::vector<Diagnostic> problems;      // paths that could not be walked or do not exist
};

FoundFiles find_source_files(std::span<const std::string> inputs);

// The file's text, or a diagnostic for the file: code "io_error" when it cannot be read
// (the operating system's message), "invalid_utf8" when it is not UTF-8 (at the first
// byte that is not, "File is not valid UTF-8").
struct ReadResult {
  std::string text;
  bool ok = false;
  Diagnostic problem;
};
ReadResult read_source_file(const std::string& path);

// Where the first byte that is not valid UTF-8 lies in `text` (its line and column, the
// column counting the valid characters before it), or nothing for valid text.
std::optional<SourceRange> first_invalid_utf8(std::string_view text);

}  // namespace kiv::workspace
