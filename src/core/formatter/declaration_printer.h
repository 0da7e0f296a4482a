// One declaration in its canonical layout: its lines, indented below the declaration's
// own level where the layout has inner lines, ending with a line break.
#pragma once

#include <string>

#include "formatter/format_config.h"
#include "parser/ast/ast.h"

namespace kiv::formatter {

void append_declaration(std::string& out, const parser::ast::AstNode& node, const FormatConfig& config);

}  // namespace kiv::formatter
