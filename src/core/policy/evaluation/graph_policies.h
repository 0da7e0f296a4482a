// Evaluating the policies a graph holds against that graph, each under the graph's
// evaluation mode, as evaluate_policy does for one policy.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/policy.h"

namespace kiv::policy {

struct PolicyOutcome {
  const Policy* policy;  // in the graph
  // The result, or the error that ended this policy's evaluation.
  Evaluated<EvaluationResult> result;
};

// Every policy of the graph in insertion order, or, with `name`, those of that name in
// any namespace; a policy whose evaluation fails does not stop the others. The one error
// is for a name that no policy has: "No policy named '{name}'".
Evaluated<std::vector<PolicyOutcome>> evaluate_graph_policies(const graph::Graph& graph,
                                                              std::optional<std::string_view> name);

}  // namespace kiv::policy
