// Steps 4 and 5 of lowering: regex patterns and concept changes.
#include "graph/primitives/concept_change.h"
#include "graph/primitives/pattern.h"
#include "parser/lowering/lowering_run.h"

namespace kiv::parser::lowering {

// Building the pattern can fail before the graph is touched, and both that failure and the graph's
// refusal pass their messages on unchanged as grammar errors.
PassResult add_patterns(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Pattern& declaration) -> PassResult {
    auto pattern = graph::Pattern::make(declaration.name, std::string(run.file_namespace), declaration.regex);
    if (!pattern) return grammar_error(std::move(pattern.error().message));
    auto added = run.graph.add_pattern(std::move(*pattern));
    if (!added) return grammar_error(std::move(added.error().message));
    return {};
  });
}

// Unlike the other passes shown, a concept change is made without the file namespace. Only its
// name, versions, migration policy and breaking flag reach the graph.
PassResult add_concept_changes(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::ConceptChange& declaration) -> PassResult {
    auto added = run.graph.add_concept_change(
        graph::ConceptChange::make(declaration.name, declaration.from_version, declaration.to_version,
                                   declaration.migration_policy, declaration.breaking_change));
    if (!added) return grammar_error("Failed to add concept change: " + added.error().message);
    return {};
  });
}

}  // namespace kiv::parser::lowering
