// The printer: a syntax tree in the canonical layout, with the comments that were placed
// around its declarations.
#pragma once

#include <string>
#include <vector>

#include "formatter/comments.h"
#include "formatter/format_config.h"
#include "parser/ast/ast.h"

namespace kiv::formatter {

// The comments that go with one declaration: full-line comments printed before it, and
// the comment that trails its last line.
struct DeclarationComments {
  std::vector<std::string> leading;
  std::vector<std::string> trailing;
};

struct CommentPlan {
  std::vector<Comment> header;                    // printed first, as the file's opening block
  std::vector<DeclarationComments> declarations;  // one per declaration, or empty
  std::vector<std::string> closing;               // after the last declaration
};

std::string print_file(const parser::Ast& ast, const FormatConfig& config, const CommentPlan& comments);

}  // namespace kiv::formatter
