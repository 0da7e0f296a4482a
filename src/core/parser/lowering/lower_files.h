// Lowering many syntax trees into one graph, as a workspace does.
//
// Each pass visits the declarations of every file (files in the order given, declarations
// in source order) with symbol tables shared by all, so any file may name the entities,
// resources and roles of any other. A file's namespace is its header's, else the fallback
// its caller chose. When imports are resolved, `import { X as Y } from "m"` requires a
// declaration X (entity, resource or role) in namespace m and lets the file name it Y, and
// `import * as a from "m"` requires that some file has namespace m (and lets it write
// "a.X" for m's X).
//
// With `OnError::Continue` every problem is collected and lowering goes on past a failing
// declaration; the graph is complete only when no problem was found. With `OnError::Stop`
// the first problem ends the run, as single-file lowering does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "parser/ast/ast.h"
#include "parser/parse_error.h"

namespace kiv::parser {

struct LoweringFile {
  const Ast* ast = nullptr;
  std::string fallback_namespace;  // used when the header names none
};

struct LoweringOptions {
  enum class OnError : bool { Stop, Continue };
  OnError on_error = OnError::Stop;
  bool resolve_imports = false;
  // Whether to list every name that resolved to a declaration (for editors).
  bool record_references = false;
};

enum class ReferenceKind : uint8_t { Entity, Resource, Role };

// A name in a file that resolved to a declaration: a flow's ends and resource, a
// relation's roles and via flow, an instance's entity type, an imported name.
struct LoweringReference {
  size_t file = 0;
  ast::ByteSpan span;
  ReferenceKind kind = ReferenceKind::Entity;
  graph::ConceptId target;
};

// One problem: the file (its index in the input), the error, the bytes it concerns (the
// name at fault where there is one, else the whole declaration or import) and a stable
// snake_case code.
struct LoweringProblem {
  size_t file = 0;
  ParseError error;
  ast::ByteSpan span;
  std::string_view code;
};

struct LoweringOutcome {
  graph::Graph graph;  // holds every declaration that could be lowered
  std::vector<LoweringProblem> problems;
  std::vector<LoweringReference> references;  // when asked for, in the order they resolved
};

LoweringOutcome lower_files(std::span<const LoweringFile> files, graph::UnitRegistry& registry,
                            const LoweringOptions& options);

// The stable code of an error kind ("syntax_error", "undefined_entity", ...).
std::string_view code_of(const ParseError& error);

}  // namespace kiv::parser
