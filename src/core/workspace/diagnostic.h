// A problem found in a workspace, with its place as data: the file, the first and last
// character it concerns (lines and columns counted from 1, columns in characters), a
// severity, a stable snake_case code and the system's message. The command line, the
// language server and Python all read these fields; none parses a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace kiv::workspace {

enum class Severity : uint8_t { Error, Warning, Info };

// "error", "warning", "info".
std::string_view name_of(Severity severity);

struct SourceRange {
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t end_line = 1;
  uint32_t end_column = 1;
  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

struct Diagnostic {
  std::string path;
  SourceRange range;
  Severity severity = Severity::Error;
  std::string code;
  std::string message;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Path, then line, then column: the order diagnostics are listed in.
inline bool listed_before(const Diagnostic& left, const Diagnostic& right) {
  return std::tie(left.path, left.range.line, left.range.column) <
         std::tie(right.path, right.range.line, right.range.column);
}

}  // namespace kiv::workspace
