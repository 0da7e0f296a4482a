// Parse and lowering errors as diagnostics: a syntax error at its own line and column,
// any other error at the bytes it concerns (the declaration, or the name at fault), or at
// the start of the file when it concerns no bytes in particular.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/ast/ast.h"
#include "parser/parse_error.h"
#include "parser/positions.h"
#include "workspace/diagnostic.h"

namespace kiv::workspace {

// The lines and columns of `span` in `text` (indexed by `lines`), without the blank space
// a declaration's bytes may end with.
SourceRange range_of(std::string_view text, const parser::LineIndex& lines, parser::ast::ByteSpan span);

// `lines` indexes the file's `text`; `code` defaults to the error kind's code.
Diagnostic parse_diagnostic(std::string path, std::string_view text, const parser::LineIndex& lines,
                            const parser::ParseError& error, std::optional<parser::ast::ByteSpan> span,
                            std::string_view code = {});

}  // namespace kiv::workspace
