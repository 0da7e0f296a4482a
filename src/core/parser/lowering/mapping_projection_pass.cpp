// Steps 12 and 13 of lowering: mappings and projections toward other formats, copied as
// declared into the file namespace.
#include "graph/primitives/mapping.h"
#include "graph/primitives/projection.h"
#include "parser/lowering/lowering_run.h"

namespace kiv::parser::lowering {

// Mappings are built straight from the declaration in the file namespace. A refusal by the graph
// becomes a grammar error with a fixed prefix, placed at the whole declaration because it carries
// no span.
PassResult add_mappings(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::MappingDecl& declaration) -> PassResult {
    auto added = run.graph.add_mapping(
        graph::Mapping::make(declaration.name, std::string(run.file_namespace), declaration.target, declaration.rules));
    if (!added) return grammar_error("Failed to add mapping: " + added.error().message);
    return {};
  });
}

// Projections follow the same path as mappings, with their own prefix. Step 13 is the last pass,
// so nothing reads what they add during lowering.
PassResult add_projections(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::ProjectionDecl& declaration) -> PassResult {
    auto added = run.graph.add_projection(graph::Projection::make(declaration.name, std::string(run.file_namespace),
                                                                  declaration.target, declaration.overrides));
    if (!added) return grammar_error("Failed to add projection: " + added.error().message);
    return {};
  });
}

}  // namespace kiv::parser::lowering
