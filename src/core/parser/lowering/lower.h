// Lowering: the syntax tree of one source file into a populated graph.
//
// `lower` checks the file's profile, registers the file's units and dimensions in the
// process-wide unit registry (a side effect that outlives the call, also when a later pass
// fails), then inserts the declarations pass by pass, resolving names as it goes. The first
// failure ends the run; no part of the graph survives it.
#pragma once

#include <expected>

#include "graph/graph.h"
#include "parser/ast/ast.h"
#include "parser/parse_error.h"

namespace kiv::parser {

// A new graph with three-valued logic on, holding every declaration of `ast`.
std::expected<graph::Graph, ParseError> lower(const Ast& ast);

}  // namespace kiv::parser
