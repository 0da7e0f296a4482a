// Steps 7 and 8 of lowering: flows between entities, and relations between roles. Both
// may name declarations that come later in the file, since step 6 has entered them all.
#include <fmt/format.h>

#include "graph/primitives/flow.h"
#include "graph/primitives/relation.h"
#include "parser/lowering/lowering_run.h"
#include "util/echo.h"

namespace kiv::parser::lowering {
namespace {

using util::echo;

// Each end is resolved in turn: from, to, then resource. An error from resolve_noted itself is
// passed on unchanged. An empty result becomes an undefined-name error at that end's span, so the
// first missing name is the one reported.
PassResult add_flow(LoweringRun& run, const ast::Flow& declaration) {
  auto from = run.resolve_noted(run.entities, declaration.from_entity, declaration.from_span);
  if (!from) return std::unexpected(std::move(from.error()));
  if (!*from) return at(declaration.from_span, undefined_entity(declaration.from_entity));
  auto to = run.resolve_noted(run.entities, declaration.to_entity, declaration.to_span);
  if (!to) return std::unexpected(std::move(to.error()));
  if (!*to) return at(declaration.to_span, undefined_entity(declaration.to_entity));
  auto resource = run.resolve_noted(run.resources, declaration.resource_name, declaration.resource_span);
  if (!resource) return std::unexpected(std::move(resource.error()));
  if (!*resource) return at(declaration.resource_span, undefined_resource(declaration.resource_name));

  // A flow written without `quantity` gets a quantity of 0.
  graph::Flow flow =
      graph::Flow::make(**resource, **from, **to, declaration.quantity.value_or(util::Decimal::from_int(0)));
  // A flow's namespace is always the file namespace. No domain applies to flows.
  flow.namespace_name = run.file_namespace;
  auto added = run.graph.add_flow_of_known_ends(std::move(flow));
  if (!added) return grammar_error("Failed to add flow: " + added.error().message);
  return {};
}

// Relation names are unique across the whole run, not per namespace as entities are.
PassResult add_relation(LoweringRun& run, const ast::Relation& declaration) {
  if (run.relation_names.contains(declaration.name)) {
    return at(declaration.name_span,
              duplicate_declaration(fmt::format("Relation '{}' already declared", echo(declaration.name))));
  }
  auto subject = run.resolve_noted(run.roles, declaration.subject_role, declaration.subject_span);
  if (!subject) return std::unexpected(std::move(subject.error()));
  // A missing role is a grammar_error tagged "undefined_role", not a dedicated error kind.
  if (!*subject) {
    return at(declaration.subject_span,
              grammar_error(fmt::format("Undefined subject role '{}'", echo(declaration.subject_role))),
              "undefined_role");
  }
  auto object = run.resolve_noted(run.roles, declaration.object_role, declaration.object_span);
  if (!object) return std::unexpected(std::move(object.error()));
  if (!*object) {
    return at(declaration.object_span,
              grammar_error(fmt::format("Undefined object role '{}'", echo(declaration.object_role))),
              "undefined_role");
  }
  std::optional<graph::ConceptId> via_flow_id;
  // The via name is looked up in the resources table, and a miss is reported as an undefined
  // resource.
  if (declaration.via_flow) {
    auto via = run.resolve_noted(run.resources, *declaration.via_flow, declaration.via_span);
    if (!via) return std::unexpected(std::move(via.error()));
    if (!*via) return at(declaration.via_span, undefined_resource(*declaration.via_flow));
    via_flow_id = **via;
  }

  auto added = run.graph.add_relation(graph::Relation::make(declaration.name, std::string(run.file_namespace), **subject,
                                                            declaration.predicate, **object, via_flow_id));
  if (!added) {
    return grammar_error(
        fmt::format("Failed to add relation '{}': {}", echo(declaration.name), added.error().message));
  }
  // The name is recorded only after the graph accepted the relation, so a failed add can be
  // retried under the same name.
  run.relation_names.insert(declaration.name);
  return {};
}

}  // namespace

// This runs as its own pass, after all entities and resources are known, so forward references
// resolve.
PassResult add_flows(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Flow& flow) { return add_flow(run, flow); });
}

// Relations run after roles are known. This pass is separate from flows.
PassResult add_relations(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Relation& relation) { return add_relation(run, relation); });
}

}  // namespace kiv::parser::lowering
