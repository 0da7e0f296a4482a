// Step 6 of lowering: entities, resources and roles, in one pass over the declarations.
// Each is declared in its `domain` when it names one, else in the file namespace, and is
// entered in its symbol table once it is in the graph.
#include <fmt/format.h>

#include "graph/primitives/entity.h"
#include "graph/primitives/resource.h"
#include "graph/primitives/role.h"
#include "graph/semantic_version.h"
#include "parser/lowering/lowering_run.h"
#include "util/echo.h"

namespace kiv::parser::lowering {
namespace {

using util::echo;

// Resources without a unit are counted in "units".
constexpr std::string_view kDefaultResourceUnit = "units";

// The returned view points into the declaration's domain or into run.file_namespace, so it is
// valid only while both of those live.
std::string_view namespace_of(const std::optional<std::string>& domain, const LoweringRun& run) {
  return domain ? std::string_view(*domain) : run.file_namespace;
}

// "replaces" when it is a string; "changes" when it is an array (its strings, in order).
void copy_entity_annotations(const ast::AnnotationMap& annotations, graph::Entity& entity) {
  // A `replaces` that is not a string is ignored and leaves entity.replaces unchanged.
  if (const util::Json* replaces = graph::find_attribute(annotations, "replaces");
      replaces != nullptr && replaces->is_string()) {
    entity.replaces = replaces->get<std::string>();
  }
  if (const util::Json* changes = graph::find_attribute(annotations, "changes");
      changes != nullptr && changes->is_array()) {
    for (const util::Json& change : *changes) {
      // Non-string elements are skipped, so `["a", 1, "b"]` yields changes a, b.
      if (change.is_string()) entity.changes.push_back(change.get<std::string>());
    }
  }
}

// The duplicate check is per namespace, so the same name may be declared in two domains.
PassResult add_entity(LoweringRun& run, const ast::Entity& declaration) {
  const std::string_view namespace_name = namespace_of(declaration.domain, run);
  if (run.entities.contains(namespace_name, declaration.name)) {
    return at(declaration.name_span,
              duplicate_declaration(fmt::format("Entity '{}' already declared in namespace '{}'",
                                                echo(declaration.name), echo(namespace_name))));
  }
  // Entity::make supplies the id that is used below.
  graph::Entity entity = graph::Entity::make(declaration.name, std::string(namespace_name));
  if (declaration.version) {
    auto version = graph::SemanticVersion::parse(*declaration.version);
    // A malformed version string returns grammar_error without a span, and nothing is added.
    if (!version) {
      return grammar_error(fmt::format("Invalid entity version '{}': {}", echo(*declaration.version),
                                       version.error().message));
    }
    entity.version = *version;
  }
  copy_entity_annotations(declaration.annotations, entity);
  // The id is read before entity is moved into the graph.
  graph::ConceptId id = entity.id;
  auto added = run.graph.add_entity(std::move(entity));
  if (!added) return grammar_error("Failed to add entity: " + added.error().message);
  // The symbol is entered only after the graph accepted the entity, so a failed add leaves no
  // dangling name.
  run.entities.insert(namespace_name, declaration.name, id);
  return {};
}

// This follows the same order as add_entity: duplicate check, build, graph add, then the symbol
// table.
PassResult add_resource(LoweringRun& run, const ast::Resource& declaration) {
  const std::string_view namespace_name = namespace_of(declaration.domain, run);
  if (run.resources.contains(namespace_name, declaration.name)) {
    return at(declaration.name_span,
              duplicate_declaration(fmt::format("Resource '{}' already declared in namespace '{}'",
                                                echo(declaration.name), echo(namespace_name))));
  }
  // A resource with no unit name is looked up under the default symbol.
  std::string_view symbol =
      declaration.unit_name ? std::string_view(*declaration.unit_name) : kDefaultResourceUnit;
  // The table is read under the registry's read access. Any error from that read is reported as a
  // lock failure and no resource is added.
  auto unit =
      run.registry.read([&](const graph::UnitTable& table) { return table.unit_from_symbol(symbol); });
  if (!unit) return grammar_error("Failed to lock unit registry: " + unit.error().message);
  graph::Resource resource = graph::Resource::make(declaration.name, std::move(*unit), std::string(namespace_name));
  graph::ConceptId id = resource.id;
  auto added = run.graph.add_resource(std::move(resource));
  if (!added) return grammar_error("Failed to add resource: " + added.error().message);
  run.resources.insert(namespace_name, declaration.name, id);
  return {};
}

// This has the same per-namespace duplicate rule and insertion order as add_entity.
PassResult add_role(LoweringRun& run, const ast::Role& declaration) {
  const std::string_view namespace_name = namespace_of(declaration.domain, run);
  if (run.roles.contains(namespace_name, declaration.name)) {
    return at(declaration.name_span,
              duplicate_declaration(fmt::format("Role '{}' already declared in namespace '{}'",
                                                echo(declaration.name), echo(namespace_name))));
  }
  graph::Role role = graph::Role::make(declaration.name, std::string(namespace_name));
  graph::ConceptId id = role.id;
  auto added = run.graph.add_role(std::move(role));
  if (!added) return grammar_error("Failed to add role: " + added.error().message);
  run.roles.insert(namespace_name, declaration.name, id);
  return {};
}

}  // namespace

// One visitor routes entity, resource and role declarations to their adders.
PassResult add_entities_resources_roles(LoweringRun& run) {
  return for_each_declaration(
      run, Overloaded{[&](const ast::Entity& entity) { return add_entity(run, entity); },
                          [&](const ast::Resource& resource) { return add_resource(run, resource); },
                          [&](const ast::Role& role) { return add_role(run, role); }});
}

}  // namespace kiv::parser::lowering
