// What the evaluators read besides the expanded tree: the graph (lookups by name,
// patterns) and the namespace of the policy (where MATCHES looks patterns up).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "graph/graph.h"

namespace kiv::policy {

class EvaluationContext {
 public:
  EvaluationContext(const graph::Graph& graph, std::string_view namespace_name)
      : graph_(graph), namespace_name_(namespace_name) {}

  const graph::Graph& graph() const { return graph_; }
  std::string_view namespace_name() const { return namespace_name_; }

  // The graph's pattern with this name in the policy's namespace, or null. Remembered,
  // since a quantified MATCHES asks for the same pattern once per item.
  const graph::Pattern* pattern(const std::string& name);

 private:
  const graph::Graph& graph_;
  std::string_view namespace_name_;
  std::unordered_map<std::string, const graph::Pattern*> patterns_;
};

}  // namespace kiv::policy
