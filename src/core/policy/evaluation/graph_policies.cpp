// The policies of a graph evaluated one after another.
#include "policy/evaluation/graph_policies.h"

#include <string>

#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::policy {

Evaluated<std::vector<PolicyOutcome>> evaluate_graph_policies(const graph::Graph& graph,
                                                              std::optional<std::string_view> name) {
  std::vector<PolicyOutcome> outcomes;
  for (const Policy& policy : graph.all_policies()) {
    // Cancellation is polled before every policy, including those skipped by name, so a long list
    // can be stopped between policies.
    util::poll_cancellation();
    if (name && policy.name != *name) continue;
    // A failed evaluation is stored in its outcome rather than returned, so later policies still
    // run.
    outcomes.push_back(PolicyOutcome{&policy, evaluate_policy(policy, graph)});
  }
  // With a name, only an empty result is an error; policies sharing the name in different
  // namespaces are all returned.
  if (name && outcomes.empty()) return evaluation_failure("No policy named '" + util::echoed(*name) + "'");
  return outcomes;
}

}  // namespace kiv::policy
