// The source formatter: source text in its canonical layout.
//
// Every comment of the source is kept (when preserve_comments is set): the opening block
// first, full-line comments before a declaration above it, a comment trailing the last
// line of a declaration after that line, comments inside a multi-line declaration above
// it, and comments after the last declaration at the end. The output parses to the same
// syntax tree as the input, and formatting it again changes nothing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <optional>

#include "formatter/format_config.h"
#include "parser/ast/ast.h"
#include "parser/parse_error.h"

namespace kiv::formatter {

// "Parse error: {error}"
struct FormatError {
  parser::ParseError error;
  std::optional<parser::ast::ByteSpan> span;  // the declaration that failed to build, if any
  std::string to_string() const { return "Parse error: " + error.to_string(); }
};

std::expected<std::string, FormatError> format_source(std::string_view source, const FormatConfig& config);

// Whether `source` is already in its canonical layout (comments kept, imports sorted).
std::expected<bool, FormatError> check_format(std::string_view source, size_t indent_width, bool use_tabs);

}  // namespace kiv::formatter
