// Imports, when the run resolves them (a workspace does; a single file's imports stay
// inert). Checked after entities, resources and roles are known: a named import needs a
// declaration of that name in the module's namespace, a wildcard import needs the module.
// What passes enters the file's import scope, through which its references resolve.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "parser/lowering/lowering_run.h"

namespace kiv::parser::lowering {
namespace {

// Namespaces some file or some declaration lives in.
std::set<std::string_view> known_modules(const LoweringRun& run) {
  std::set<std::string_view> modules(run.namespaces.begin(), run.namespaces.end());
  for (const SymbolTable* table : {&run.entities, &run.resources, &run.roles}) {
    for (std::string_view name : table->namespaces()) modules.insert(name);
  }
  return modules;
}

ParseError module_not_found(const ast::ImportDecl& import) {
  return ParseError(ModuleNotFound{import.from_module, 0, 0});
}

ParseError symbol_not_exported(const LoweringRun& run, const ast::ImportItem& item, std::string_view module) {
  std::set<std::string_view> available;
  for (const SymbolTable* table : {&run.entities, &run.resources, &run.roles}) {
    for (std::string_view name : table->names_in(module)) available.insert(name);
  }
  // A namespace may declare thousands of names; the message lists the first few.
  constexpr size_t kListed = 20;
  std::vector<std::string> listed;
  for (std::string_view name : available) {
    if (listed.size() == kListed) {
      listed.push_back(fmt::format("... ({} more)", available.size() - kListed));
      break;
    }
    listed.emplace_back(name);
  }
  return ParseError(SymbolNotExported{item.name, std::string(module), 0, 0, std::move(listed)});
}

// The declaration `name` of namespace `module` (an entity, else a resource, else a role).
std::optional<std::pair<ReferenceKind, graph::ConceptId>> declared_in(const LoweringRun& run,
                                                                      std::string_view module, std::string_view name) {
  if (auto id = run.entities.find(module, name)) return std::pair(ReferenceKind::Entity, *id);
  if (auto id = run.resources.find(module, name)) return std::pair(ReferenceKind::Resource, *id);
  if (auto id = run.roles.find(module, name)) return std::pair(ReferenceKind::Role, *id);
  return std::nullopt;
}

PassResult check_import(LoweringRun& run, const ast::ImportDecl& import, const std::set<std::string_view>& modules,
                        ImportScope& scope) {
  if (!modules.contains(import.from_module)) return std::unexpected(Failure(module_not_found(import), import.module_span));
  if (const auto* wildcard = std::get_if<ast::WildcardImport>(&import.specifier)) {
    scope.wildcards.insert_or_assign(wildcard->alias, import.from_module);
    return {};
  }
  for (const ast::ImportItem& item : std::get<ast::NamedImport>(import.specifier).items) {
    auto declared = declared_in(run, import.from_module, item.name);
    if (!declared) {
      Failure failure(symbol_not_exported(run, item, import.from_module), item.name_span);
      if (run.stops_at_first_error()) return std::unexpected(std::move(failure));
      run.record(std::move(failure), import.span);
      continue;
    }
    run.note_reference(item.name_span, declared->first, declared->second);
    const std::string& alias = item.alias ? *item.alias : item.name;
    scope.aliases.insert_or_assign(alias, std::pair(import.from_module, item.name));
  }
  return {};
}

}  // namespace

PassResult resolve_imports(LoweringRun& run) {
  if (!run.options.resolve_imports) return {};
  const bool any_import = std::any_of(run.files.begin(), run.files.end(),
                                      [](const LoweringFile& file) { return !file.ast->metadata.imports.empty(); });
  if (!any_import) return {};
  const std::set<std::string_view> modules = known_modules(run);
  for (size_t index = 0; index < run.files.size(); ++index) {
    if (run.skipped[index]) continue;
    run.enter_file(index);
    for (const ast::ImportDecl& import : run.metadata->imports) {
      PassResult checked = check_import(run, import, modules, run.imports[index]);
      if (checked) continue;
      if (run.stops_at_first_error()) return checked;
      run.record(std::move(checked.error()), import.span);
    }
  }
  return {};
}

}  // namespace kiv::parser::lowering
