// Places of parse and lowering errors.
#include "workspace/parse_diagnostics.h"

#include <algorithm>
#include <climits>

#include "parser/lowering/lower_files.h"

namespace kiv::workspace {
namespace {

uint32_t narrow(size_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// The end is clamped to the text's size, so a span running past the text cannot index beyond it,
// and trailing blanks are trimmed but never past `span.begin`, so a span of only blanks shrinks to
// an empty range at its start. For example, bytes 4 to 10 holding "name \n" end at byte 8.
SourceRange range_of(std::string_view text, const parser::LineIndex& lines, parser::ast::ByteSpan span) {
  size_t end = std::min<size_t>(span.end, text.size());
  while (end > span.begin && is_space(text[end - 1])) --end;
  const parser::LineColumn first = lines.at(span.begin);
  const parser::LineColumn last = lines.at(end);
  return SourceRange{narrow(first.line), narrow(first.column), narrow(last.line), narrow(last.column)};
}

Diagnostic parse_diagnostic(std::string path, std::string_view text, const parser::LineIndex& lines,
                            const parser::ParseError& error, std::optional<parser::ast::ByteSpan> span,
                            std::string_view code) {
  SourceRange range;
  // A syntax error carries its own line and column and gives an empty range there. Otherwise the
  // span is used when there is one; with neither, the range stays default-constructed.
  if (const auto* syntax = error.as<parser::SyntaxError>()) {
    range = SourceRange{narrow(syntax->line), narrow(syntax->column), narrow(syntax->line), narrow(syntax->column)};
  } else if (span) {
    range = range_of(text, lines, *span);
  }
  // An empty `code` falls back to the code of the error's kind.
  return Diagnostic{std::move(path), range, Severity::Error,
                    std::string(code.empty() ? parser::code_of(error) : code), error.message()};
}

}  // namespace kiv::workspace
