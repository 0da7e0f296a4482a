// Step 9 of lowering: entity instances, in the file namespace, of an entity type declared
// there. The graph checks both the name (unique across namespaces) and the type.
#include <fmt/format.h>

#include "graph/primitives/instance.h"
#include "parser/lowering/instance_fields.h"
#include "parser/lowering/lowering_run.h"
#include "util/echo.h"

namespace kiv::parser::lowering {

PassResult add_entity_instances(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Instance& declaration) -> PassResult {
    graph::Instance instance =
        graph::Instance::make(declaration.name, declaration.entity_type, std::string(run.file_namespace));
    auto fields = instance_field_values(declaration.fields);
    if (!fields) return std::unexpected(std::move(fields.error()));
    instance.fields = std::move(*fields);
    // The graph refuses a taken name, then an entity type missing from the namespace.
    const graph::Entity* type = run.graph.find_entity_in_namespace(declaration.entity_type, run.file_namespace);
    const bool type_known = type != nullptr;
    if (type_known) run.note_reference(declaration.entity_type_span, ReferenceKind::Entity, type->id);
    auto added = run.graph.add_entity_instance(std::move(instance));
    if (!added) {
      const bool name_taken = type_known || run.graph.has_entity_instance_named(declaration.name);
      return at(name_taken ? declaration.name_span : declaration.entity_type_span,
                grammar_error(fmt::format("Failed to add entity instance '{}': {}", util::echo(declaration.name),
                                          added.error().message)),
                name_taken ? "duplicate_declaration" : "undefined_entity");
    }
    return {};
  });
}

}  // namespace kiv::parser::lowering
