// Steps 10 and 11 of lowering: policies and metrics, in the file namespace. A policy
// without a version of its own takes the file header's version.
#include <fmt/format.h>

#include "graph/primitives/metric.h"
#include "graph/semantic_version.h"
#include "parser/lowering/lowering_run.h"
#include "policy/policy.h"
#include "util/echo.h"

namespace kiv::parser::lowering {
namespace {

using util::echo;

// Builds the policy in the file namespace from its declaration. Kind, modality and priority
// override what Policy::make set only when the metadata has them. Rationale and tags are copied as
// they stand.
PassResult add_policy(LoweringRun& run, const ast::Policy& declaration) {
  policy::Policy made = policy::Policy::make(declaration.name, std::string(run.file_namespace), declaration.expression);
  const ast::PolicyMetadata& metadata = declaration.metadata;
  if (metadata.kind) made.kind = *metadata.kind;
  if (metadata.modality) made.modality = *metadata.modality;
  if (metadata.priority) made.priority = *metadata.priority;
  made.rationale = metadata.rationale;
  made.tags = metadata.tags;
  // The declaration's own version wins over the header version in run.metadata. For example, a
  // policy with no version in a file whose header gives 1.2.0 gets 1.2.0. With neither,
  // made.version is left as make set it.
  const std::optional<std::string>& version =
      declaration.version ? declaration.version : run.metadata->version;
  if (version) {
    auto parsed = graph::SemanticVersion::parse(*version);
    // A version that does not parse ends this declaration with a grammar error carrying the
    // parser's message, before anything reaches the graph.
    if (!parsed) {
      return grammar_error(
          fmt::format("Invalid policy version '{}': {}", echo(*version), parsed.error().message));
    }
    made.version = *parsed;
  }
  auto added = run.graph.add_policy(std::move(made));
  // Any rejection by the graph is reported at the declaration's name span and tagged
  // duplicate_declaration, with the graph's own message inside.
  if (!added) {
    return at(declaration.name_span,
              grammar_error(fmt::format("Failed to add policy '{}': {}", echo(declaration.name),
                                        added.error().message)),
              "duplicate_declaration");
  }
  return {};
}

// Builds the metric in the file namespace. All six metadata fields are copied unconditionally, as
// they stand. Unlike policies, metrics take no version from the file header.
PassResult add_metric(LoweringRun& run, const ast::Metric& declaration) {
  graph::Metric metric = graph::Metric::make(declaration.name, std::string(run.file_namespace), declaration.expression);
  const ast::MetricMetadata& metadata = declaration.metadata;
  metric.refresh_interval = metadata.refresh_interval;
  metric.window = metadata.window;
  metric.unit = metadata.unit;
  metric.threshold = metadata.threshold;
  metric.target = metadata.target;
  metric.severity = metadata.severity;
  auto added = run.graph.add_metric(std::move(metric));
  // Same reporting as for policies: the name span, the graph's message and the
  // duplicate_declaration tag.
  if (!added) {
    return at(declaration.name_span,
              grammar_error(fmt::format("Failed to add metric '{}': {}", echo(declaration.name),
                                        added.error().message)),
              "duplicate_declaration");
  }
  return {};
}

}  // namespace

// The lambda's parameter type names the declarations handled here. Each ast::Policy goes to
// add_policy with the same run.
PassResult add_policies(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Policy& policy) { return add_policy(run, policy); });
}

// Same as add_policies, for ast::Metric declarations.
PassResult add_metrics(LoweringRun& run) {
  return for_each_declaration(run, [&](const ast::Metric& metric) { return add_metric(run, metric); });
}

}  // namespace kiv::parser::lowering
