// The lowering entry: the profile check, then the passes in their fixed order, over one
// file or many.
#include "parser/lowering/lower.h"

#include <array>

#include "parser/lowering/lower_files.h"
#include "parser/lowering/lowering_run.h"
#include "parser/lowering/profiles.h"

namespace kiv::parser {
namespace {

using lowering::Failure;
using lowering::LoweringRun;
using lowering::PassResult;

// Steps 4 to 13; entities, resources and roles come before everything that refers to
// them, and imports are checked once those are known.
constexpr std::array<PassResult (*)(LoweringRun&), 11> kDeclarationPasses = {
    lowering::add_patterns,    lowering::add_concept_changes, lowering::add_entities_resources_roles,
    lowering::resolve_imports, lowering::add_flows,           lowering::add_relations,
    lowering::add_entity_instances, lowering::add_policies,   lowering::add_metrics,
    lowering::add_mappings,    lowering::add_projections,
};

// Step 1 for every file; a file with an unknown profile is not lowered further.
PassResult check_profiles(LoweringRun& run) {
  // Every file is checked before any declaration is lowered. enter_file must come first because
  // active_profile reads the metadata it points at.
  for (size_t index = 0; index < run.files.size(); ++index) {
    run.enter_file(index);
    auto profile = lowering::active_profile(run.metadata->profile);
    if (profile) continue;
    // In Stop mode the first unknown profile ends the whole run with no span, and lower_files
    // records it against an empty span.
    if (run.stops_at_first_error()) return std::unexpected(Failure(std::move(profile.error())));
    // In Continue mode the problem is kept with the "unknown_profile" code. Marking the file
    // skipped makes for_each_declaration pass over it in every later pass.
    run.record(Failure(std::move(profile.error()), ast::ByteSpan{}, "unknown_profile"), ast::ByteSpan{});
    run.skipped[index] = true;
  }
  return {};
}

// Sizes the graph's indexes and the symbol tables once for what the files declare.
void reserve_for(LoweringRun& run) {
  // Sums one kind's positions across all files; for example, 3 entities in one file and 2 in
  // another reserve 5.
  auto count = [&](size_t kind) {
    size_t total = 0;
    for (const auto& by_kind : run.by_kind) total += by_kind[kind].size();
    return total;
  };
  using lowering::kind_index;
  const size_t entities = count(kind_index<ast::Entity>());
  const size_t resources = count(kind_index<ast::Resource>());
  const size_t roles = count(kind_index<ast::Role>());
  // Reserving only sizes storage ahead of the passes; it adds nothing to the graph or the tables.
  run.graph.reserve(graph::Graph::Expected{.entities = entities,
                                           .resources = resources,
                                           .roles = roles,
                                           .flows = count(kind_index<ast::Flow>()),
                                           .policies = count(kind_index<ast::Policy>())});
  run.entities.reserve(entities);
  run.resources.reserve(resources);
  run.roles.reserve(roles);
}

std::string namespace_of(const LoweringFile& file) {
  return file.ast->metadata.namespace_name.value_or(file.fallback_namespace);
}

}  // namespace

namespace lowering {

std::expected<std::optional<graph::ConceptId>, Failure> LoweringRun::resolve(const SymbolTable& table,
                                                                              std::string_view name,
                                                                              ast::ByteSpan span) const {
  // Import lookups run only when the option is on, in this order: own namespace, explicit alias,
  // then wildcard prefix. Any miss falls through to the general lookup instead of failing.
  if (options.resolve_imports) {
    if (auto own = table.find(file_namespace, name)) return own;
    const ImportScope& scope = imports[file_index];
    if (auto alias = scope.aliases.find(name); alias != scope.aliases.end()) {
      if (auto imported = table.find(alias->second.first, alias->second.second)) return imported;
    }
    // Splits at the first dot, so "a.b.X" looks for "b.X" in the module aliased as "a".
    if (size_t dot = name.find('.'); dot != std::string_view::npos) {
      if (auto module = scope.wildcards.find(name.substr(0, dot)); module != scope.wildcards.end()) {
        if (auto imported = table.find(module->second, name.substr(dot + 1))) return imported;
      }
    }
  }
  // This general lookup is the only place an ambiguous name becomes a failure, reported at `span`
  // with the "ambiguous_reference" code.
  auto resolved = table.resolve(name, file_namespace);
  if (!resolved) return std::unexpected(Failure(std::move(resolved.error()), span, "ambiguous_reference"));
  return *resolved;
}

std::expected<std::optional<graph::ConceptId>, Failure> LoweringRun::resolve_noted(const SymbolTable& table,
                                                                                    std::string_view name,
                                                                                    ast::ByteSpan span) {
  auto resolved = resolve(table, name, span);
  if (resolved && *resolved) {
    // The kind is chosen by which table was passed, by address. Any table other than entities or
    // resources is noted as Role.
    const ReferenceKind kind = &table == &entities    ? ReferenceKind::Entity
                               : &table == &resources ? ReferenceKind::Resource
                                                      : ReferenceKind::Role;
    note_reference(span, kind, **resolved);
  }
  return resolved;
}

DeclarationsByKind declarations_by_kind(const Ast& ast) {
  DeclarationsByKind by_kind;
  for (uint32_t position = 0; position < ast.declarations.size(); ++position) {
    // Indexing by the unwrapped node puts an exported declaration under its wrapped kind.
    // Positions are pushed in ascending order, so each list stays in source order.
    by_kind[ast::unwrap_export(ast.declarations[position].node).index()].push_back(position);
  }
  return by_kind;
}

void LoweringRun::record(Failure failure, ast::ByteSpan declaration) {
  // An explicit code in the failure wins over the one derived from its error kind. The failure's
  // own span wins over the declaration's.
  std::string_view code = failure.code.empty() ? code_of(failure.error) : failure.code;
  problems.push_back(LoweringProblem{file_index, std::move(failure.error), failure.span.value_or(declaration), code});
}

}  // namespace lowering

// A kind without a case here gives the generic "error".
std::string_view code_of(const ParseError& error) {
  switch (error.kind()) {
    case ParseErrorKind::SyntaxError:
      return "syntax_error";
    case ParseErrorKind::UnsupportedExpression:
      return "unsupported_expression";
    case ParseErrorKind::GrammarError:
      return "grammar_error";
    case ParseErrorKind::UndefinedEntity:
      return "undefined_entity";
    case ParseErrorKind::UndefinedResource:
      return "undefined_resource";
    case ParseErrorKind::UndefinedVariable:
      return "undefined_variable";
    case ParseErrorKind::DuplicateDeclaration:
      return "duplicate_declaration";
    case ParseErrorKind::TypeCheckError:
      return "type_error";
    case ParseErrorKind::InvalidExpression:
      return "invalid_expression";
    case ParseErrorKind::InvalidQuantity:
      return "invalid_quantity";
    case ParseErrorKind::Validation:
      return "validation_error";
    case ParseErrorKind::NamespaceNotFound:
      return "namespace_not_found";
    case ParseErrorKind::ModuleNotFound:
      return "module_not_found";
    case ParseErrorKind::SymbolNotExported:
      return "symbol_not_exported";
    case ParseErrorKind::CircularDependency:
      return "circular_dependency";
  }
  return "error";
}

LoweringOutcome lower_files(std::span<const LoweringFile> files, graph::UnitRegistry& registry,
                            const LoweringOptions& options) {
  // namespaces must be filled before any pass, because enter_file reads them. imports, skipped and
  // by_kind all hold one entry per file, indexed like `files`.
  LoweringRun run(files, registry, options);
  run.namespaces.reserve(files.size());
  for (const LoweringFile& file : files) run.namespaces.push_back(namespace_of(file));
  run.imports.resize(files.size());
  run.skipped.resize(files.size(), false);
  run.by_kind.reserve(files.size());
  for (const LoweringFile& file : files) run.by_kind.push_back(lowering::declarations_by_kind(*file.ast));

  reserve_for(run);
  PassResult result = check_profiles(run);
  // Units are registered only if profile checking did not end the run. Continue mode always lets
  // it proceed, since check_profiles then returns success.
  if (result) result = lowering::register_units(run);
  // Passes run in the fixed order of kDeclarationPasses, and a failed result skips every remaining
  // pass.
  for (auto pass : kDeclarationPasses) {
    if (!result) break;
    result = pass(run);
  }
  // Recording with an empty declaration span keeps the failure's own span, which the walk fills
  // with the failing declaration's span in Stop mode.
  if (!result) run.record(std::move(result.error()), ast::ByteSpan{});
  // Evaluation mode is switched on even when problems were recorded.
  run.graph.set_evaluation_mode(true);
  return LoweringOutcome{std::move(run.graph), std::move(run.problems), std::move(run.references)};
}

std::expected<graph::Graph, LoweringProblem> lower_one(const Ast& ast, graph::UnitRegistry& registry) {
  // A single file falls back to the default namespace. The default options stop at the first error
  // and resolve no imports.
  const LoweringFile file{&ast, std::string(graph::kDefaultNamespace)};
  LoweringOutcome outcome = lower_files(std::span<const LoweringFile>(&file, 1), registry, LoweringOptions{});
  // Any problem discards the graph, and only the first recorded problem is returned.
  if (!outcome.problems.empty()) return std::unexpected(std::move(outcome.problems.front()));
  return std::move(outcome.graph);
}

std::expected<graph::Graph, ParseError> lower(const Ast& ast, graph::UnitRegistry& registry) {
  auto graph = lower_one(ast, registry);
  // Drops the problem's file, span and code, keeping only the error.
  if (!graph) return std::unexpected(std::move(graph.error().error));
  return std::move(*graph);
}

std::expected<graph::Graph, ParseError> lower(const Ast& ast) {
  // Uses the process-wide registry, so units registered here stay for later calls.
  return lower(ast, graph::UnitRegistry::global());
}

}  // namespace kiv::parser
