// Evaluating a policy against a graph: the check for aggregations standing where a truth
// value is needed, expansion, evaluation under the graph's mode (two- or three-valued),
// and the outcome with its violations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expression.h"
#include "policy/policy.h"
#include "util/json.h"

namespace kiv::policy {

enum class Severity : uint8_t { Error, Warning, Info };

inline constexpr std::array<std::string_view, 3> kSeverityNames = {"Error", "Warning", "Info"};

constexpr std::string_view name_of(Severity severity) {
  return kSeverityNames[static_cast<size_t>(severity)];
}

struct Violation {
  std::string name;  // the policy's name
  std::string message;
  Severity severity = Severity::Error;
  util::Json context;  // an object; empty for policy violations
};

struct EvaluationResult {
  bool is_satisfied = false;                  // false when the outcome is Unknown
  std::optional<bool> is_satisfied_tristate;  // absent for Unknown
  std::vector<Violation> violations;
};

// "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"
// for an aggregation or comprehension where a truth value is needed (the operands of
// AND/OR and NOT, quantifier conditions, group-by filters and conditions).
Evaluated<void> check_boolean_context(const Expression& expression, bool in_boolean);

// Errors of any step end the evaluation; no result is built.
Evaluated<EvaluationResult> evaluate_policy(const Policy& policy, const graph::Graph& graph);

}  // namespace kiv::policy
