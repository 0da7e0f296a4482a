// The state of one lowering run, the passes that fill it, and the helpers they share.
//
// A run lowers one or more files (parser/lowering/lower_files.h). Each pass visits the
// declarations of every file, files in order and declarations in source order, and looks
// only at its own kinds (an exported declaration counts as the declaration it wraps). A
// failing declaration either ends the run or is recorded as a problem while the pass goes
// on, as the run's options say.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "parser/ast/ast.h"
#include "parser/lowering/lower_files.h"
#include "parser/lowering/symbol_table.h"
#include "parser/parse_error.h"
#include "util/cancellation.h"

namespace kiv::parser::lowering {

// Why a declaration failed: the error, the bytes at fault when narrower than the
// declaration (a name it refers to), and a code when the error kind's own is too broad.
struct Failure {
  ParseError error;
  std::optional<ast::ByteSpan> span;
  std::string_view code;

  Failure(ParseError parse_error) : error(std::move(parse_error)) {}  // NOLINT: implicit
  Failure(ParseError parse_error, ast::ByteSpan at, std::string_view problem_code = {})
      : error(std::move(parse_error)), span(at), code(problem_code) {}
};

using PassResult = std::expected<void, Failure>;

// What an import of a file lets it name: an alias for a declaration of another namespace,
// or a wildcard alias for a whole namespace ("a.X").
struct ImportScope {
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> aliases;  // alias -> (module, name)
  std::map<std::string, std::string, std::less<>> wildcards;                        // alias -> module
};

// The symbol tables and `relation_names` view texts of the syntax trees and of
// `namespaces`, all alive for the whole run.
struct LoweringRun {
  LoweringRun(std::span<const LoweringFile> lowered_files, graph::UnitRegistry& unit_registry,
              const LoweringOptions& run_options)
      : files(lowered_files), registry(unit_registry), options(run_options) {}

  std::span<const LoweringFile> files;
  graph::UnitRegistry& registry;
  LoweringOptions options;
  std::vector<std::string> namespaces;  // per file: the header's namespace, else its fallback
  std::vector<ImportScope> imports;     // per file
  graph::Graph graph;
  SymbolTable entities;
  SymbolTable resources;
  SymbolTable roles;
  std::unordered_set<std::string_view> relation_names;  // without namespace
  std::vector<LoweringProblem> problems;
  std::vector<LoweringReference> references;
  std::vector<bool> skipped;  // per file: not lowered (its profile is unknown)
  std::vector<std::array<std::vector<uint32_t>, std::variant_size_v<ast::AstNode>>> by_kind;  // per file

  // The file whose declarations the current pass is visiting.
  size_t file_index = 0;
  std::string_view file_namespace;
  const ast::FileMetadata* metadata = nullptr;

  void enter_file(size_t index) {
    file_index = index;
    file_namespace = namespaces[index];
    metadata = &files[index].ast->metadata;
  }

  // The id `name` refers to from the current file: its own namespace first, then its
  // imports, then the only declaration of that name anywhere. Not found gives nothing; an
  // ambiguity is a failure at `span`.
  std::expected<std::optional<graph::ConceptId>, Failure> resolve(const SymbolTable& table, std::string_view name,
                                                                  ast::ByteSpan span) const;
  // The same, noting a name that resolved as a reference.
  std::expected<std::optional<graph::ConceptId>, Failure> resolve_noted(const SymbolTable& table,
                                                                        std::string_view name, ast::ByteSpan span);
  // Notes that the name at `span` in the current file names `target`, when the run lists
  // references.
  void note_reference(ast::ByteSpan span, ReferenceKind kind, const graph::ConceptId& target) {
    if (options.record_references) references.push_back(LoweringReference{file_index, span, kind, target});
  }
  // Records a failure of the declaration at `declaration` in the current file.
  void record(Failure failure, ast::ByteSpan declaration);
  bool stops_at_first_error() const { return options.on_error == LoweringOptions::OnError::Stop; }
};

// An overload set of lambdas, one per declaration kind a pass handles.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

enum class Interruptible : bool { No, Yes };

// The positions of a file's declarations by kind (of the declaration an export wraps), so
// that a pass visits only its own kinds instead of every declaration of every file.
using DeclarationsByKind = std::array<std::vector<uint32_t>, std::variant_size_v<ast::AstNode>>;
DeclarationsByKind declarations_by_kind(const Ast& ast);

// The index of a declaration kind in the node variant.
template <class Node>
constexpr size_t kind_index() {
  return []<size_t... kinds>(std::index_sequence<kinds...>) {
    size_t index = 0;
    ((std::is_same_v<Node, std::variant_alternative_t<kinds, ast::AstNode>> ? (index = kinds, true) : false) || ...);
    return index;
  }(std::make_index_sequence<std::variant_size_v<ast::AstNode>>());
}

// Whether `Visit` takes the declaration kind at `kind` of the node variant.
template <class Visit, size_t kind>
constexpr bool visits_kind() {
  return std::is_invocable_v<Visit&, const std::variant_alternative_t<kind, ast::AstNode>&>;
}

// The positions, in source order, of the current file's declarations that `Visit` takes.
template <class Visit>
std::vector<uint32_t> positions_visited(const LoweringRun& run) {
  const DeclarationsByKind& by_kind = run.by_kind[run.file_index];
  std::vector<uint32_t> positions;
  size_t lists = 0;
  [&]<size_t... kinds>(std::index_sequence<kinds...>) {
    ((visits_kind<Visit, kinds>() ? (positions.insert(positions.end(), by_kind[kinds].begin(), by_kind[kinds].end()),
                                     ++lists)
                                  : 0),
     ...);
  }(std::make_index_sequence<std::variant_size_v<ast::AstNode>>());
  if (lists > 1) std::sort(positions.begin(), positions.end());
  return positions;
}

// Calls `visit` with each declaration of the current file, unwrapped from its exports,
// that is one of the kinds `visit` accepts (it takes const references to node types), in
// source order. A failure ends the walk when the run stops at the first error, and is
// recorded otherwise. Passes that only fill the new graph may be interrupted between
// declarations (util/cancellation.h); the unit pass, which changes the process-wide unit
// registry, runs to its end.
template <Interruptible interruptible = Interruptible::Yes, class Visit>
PassResult for_each_declaration_of_file(LoweringRun& run, Visit&& visit) {
  const std::vector<ast::Spanned>& declarations = run.files[run.file_index].ast->declarations;
  for (uint32_t position : positions_visited<std::remove_reference_t<Visit>>(run)) {
    if constexpr (interruptible == Interruptible::Yes) util::poll_cancellation();
    const ast::Spanned& spanned = declarations[position];
    PassResult result = std::visit(
        [&](const auto& node) -> PassResult {
          if constexpr (std::is_invocable_v<Visit&, decltype(node)>) {
            return visit(node);
          } else {
            return {};
          }
        },
        ast::unwrap_export(spanned.node));
    if (!result) {
      if (run.stops_at_first_error()) {
        if (!result.error().span) result.error().span = spanned.span;
        return result;
      }
      run.record(std::move(result.error()), spanned.span);
    }
  }
  return {};
}

// The same over every file, in order.
template <Interruptible interruptible = Interruptible::Yes, class Visit>
PassResult for_each_declaration(LoweringRun& run, Visit&& visit) {
  for (size_t index = 0; index < run.files.size(); ++index) {
    if (run.skipped[index]) continue;
    run.enter_file(index);
    if (PassResult result = for_each_declaration_of_file<interruptible>(run, visit); !result) return result;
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
// An error about the bytes at `span` (a name the declaration refers to).
inline std::unexpected<Failure> at(ast::ByteSpan span, std::unexpected<ParseError> error,
                                   std::string_view code = {}) {
  return std::unexpected(Failure(std::move(error.error()), span, code));
}

// Step 3: dimensions and units into the registry, under its exclusive lock for the whole
// pass. What was registered before a failure stays registered.
PassResult register_units(LoweringRun& run);
// After step 6, when the run resolves imports: each import of each file checked, and its
// aliases entered in the file's scope.
PassResult resolve_imports(LoweringRun& run);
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
