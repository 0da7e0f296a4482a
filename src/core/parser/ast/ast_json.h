// The JSON form of the syntax tree ("ast-v3.schema.json"), as Graph.parse_to_ast_json
// returns it: pretty-printed, records in their declared field order, absent optional fields
// left out (never null), decimals as text keeping their scale, durations as "PT{n}S", and
// expressions in their tagged form. Unordered maps are written in ascending key order.
//
// The text of a deeply nested expression grows with the square of its depth, so the text is
// limited to `max_bytes`; a tree whose text would exceed it gives an error message instead
// ("JSON text would exceed {max_bytes} bytes"), before most of it is written.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "parser/ast/ast.h"

namespace kiv::parser::ast {

inline constexpr size_t kMaxAstJsonBytes = size_t{1} << 32;

std::expected<std::string, std::string> ast_to_json(const Ast& ast, size_t max_bytes = kMaxAstJsonBytes);

}  // namespace kiv::parser::ast

namespace kiv::parser {
using ast::ast_to_json;
}  // namespace kiv::parser
