// Lowering: the syntax tree of one source file into a populated graph.
//
// `lower` checks the file's profile, registers the file's units and dimensions in the
// unit registry (a side effect that outlives the call, also when a later pass fails), then
// inserts the declarations pass by pass, resolving names as it goes. The first failure
// ends the run; no part of the graph survives it.
#pragma once

#include <expected>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "parser/ast/ast.h"
#include "parser/parse_error.h"

namespace kiv::parser {

// A new graph with three-valued logic on, holding every declaration of `ast`; units and
// dimensions go to the process-wide registry.
std::expected<graph::Graph, ParseError> lower(const Ast& ast);

// The same against a registry of the caller's choosing (tests use a private one).
std::expected<graph::Graph, ParseError> lower(const Ast& ast, graph::UnitRegistry& registry);

struct LoweringProblem;
// The same, with the failure's place: the bytes of the declaration or name at fault.
std::expected<graph::Graph, LoweringProblem> lower_one(const Ast& ast, graph::UnitRegistry& registry);

}  // namespace kiv::parser
