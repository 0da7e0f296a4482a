// The JSON form of the syntax tree ("ast-v3.schema.json"), as Graph.parse_to_ast_json
// returns it: pretty-printed, records in their declared field order, absent optional fields
// left out (never null), decimals as text keeping their scale, durations as "PT{n}S", and
// expressions in their tagged form. Unordered maps are written in ascending key order.
//
// The text of a deeply nested expression grows with the square of its depth, so the text is
// limited to `max_bytes`; a tree whose text would exceed it gives an error message instead
// ("JSON text would exceed {max_bytes} bytes"), before most of it is written. Callers bound
// it by the source with `ast_json_byte_limit`: real models write about five bytes of JSON
// per source byte, so only pathological nesting meets that limit.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "parser/ast/ast.h"

namespace kiv::parser::ast {

inline constexpr size_t kMaxAstJsonBytes = size_t{1} << 32;

// The text of a source of `source_bytes` bytes may take 64 bytes per source byte, and never
// less than 256 MiB in all.
inline constexpr size_t kAstJsonBytesPerSourceByte = 64;
inline constexpr size_t kMinAstJsonLimit = size_t{256} << 20;
inline size_t ast_json_byte_limit(size_t source_bytes) {
  if (source_bytes > kMaxAstJsonBytes / kAstJsonBytesPerSourceByte) return kMaxAstJsonBytes;
  size_t scaled = source_bytes * kAstJsonBytesPerSourceByte;
  return scaled > kMinAstJsonLimit ? scaled : kMinAstJsonLimit;
}

std::expected<std::string, std::string> ast_to_json(const Ast& ast, size_t max_bytes = kMaxAstJsonBytes);

}  // namespace kiv::parser::ast

namespace kiv::parser {
using ast::ast_json_byte_limit;
using ast::ast_to_json;
}  // namespace kiv::parser
