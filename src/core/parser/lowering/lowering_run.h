// The state of one lowering run, the passes that fill it, and the helpers they share.
//
// Each pass visits the declarations in source order, looks only at its own kinds (an
// exported declaration counts as the declaration it wraps) and stops at the first error.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "parser/ast/ast.h"
#include "parser/lowering/symbol_table.h"
#include "parser/parse_error.h"
#include "util/cancellation.h"

namespace kiv::parser::lowering {

using PassResult = std::expected<void, ParseError>;

// The symbol tables and `relation_names` view texts of `ast` and `file_namespace`, both
// alive for the whole run.
struct LoweringRun {
  const Ast& ast;
  graph::UnitRegistry& registry;
  std::string file_namespace;  // the header's namespace, else "default"
  graph::Graph graph;
  SymbolTable entities;
  SymbolTable resources;
  SymbolTable roles;
  std::unordered_set<std::string_view> relation_names;  // without namespace
};

// An overload set of lambdas, one per declaration kind a pass handles.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

enum class Interruptible : bool { No, Yes };

// Calls `visit` with each declaration, unwrapped from its exports, that is one of the
// kinds `visit` accepts (it takes const references to node types), in source order, until
// one call fails. Passes that only fill the new graph may be interrupted between
// declarations (util/cancellation.h); the unit pass, which changes the process-wide unit
// registry, runs to its end.
template <Interruptible interruptible = Interruptible::Yes, class Visit>
PassResult for_each_declaration(const Ast& ast, Visit&& visit) {
  for (const ast::Spanned& spanned : ast.declarations) {
    if constexpr (interruptible == Interruptible::Yes) util::poll_cancellation();
    PassResult result = std::visit(
        [&](const auto& node) -> PassResult {
          if constexpr (std::is_invocable_v<Visit&, decltype(node)>) {
            return visit(node);
          } else {
            return {};
          }
        },
        ast::unwrap_export(spanned.node));
    if (!result) return result;
  }
  return {};
}

// The error kinds lowering reports, with the fixed parts of their texts.
inline std::unexpected<ParseError> grammar_error(std::string message) {
  return std::unexpected(ParseError::grammar(std::move(message)));
}
// "Duplicate declaration: {message} at 0:0".
inline std::unexpected<ParseError> duplicate_declaration(std::string message) {
  return std::unexpected(ParseError(DuplicateDeclaration{std::move(message), 0, 0}));
}
inline std::unexpected<ParseError> undefined_entity(std::string_view name) {
  return std::unexpected(ParseError(UndefinedEntity{std::string(name), 0, 0}));
}
inline std::unexpected<ParseError> undefined_resource(std::string_view name) {
  return std::unexpected(ParseError(UndefinedResource{std::string(name), 0, 0}));
}

// Step 3: dimensions and units into the registry, under its exclusive lock for the whole
// pass. What was registered before a failure stays registered.
PassResult register_units(const Ast& ast, graph::UnitRegistry& registry);
// Steps 4 and 5.
PassResult add_patterns(LoweringRun& run);
PassResult add_concept_changes(LoweringRun& run);
// Step 6: entities, resources and roles in one pass.
PassResult add_entities_resources_roles(LoweringRun& run);
// Steps 7 to 9.
PassResult add_flows(LoweringRun& run);
PassResult add_relations(LoweringRun& run);
PassResult add_entity_instances(LoweringRun& run);
// Steps 10 to 13.
PassResult add_policies(LoweringRun& run);
PassResult add_metrics(LoweringRun& run);
PassResult add_mappings(LoweringRun& run);
PassResult add_projections(LoweringRun& run);

}  // namespace kiv::parser::lowering
