// Metric values: the value of the expression, read as a number.
#include "policy/evaluation/metric_evaluation.h"

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "policy/evaluation/expression_value.h"
#include "util/cancellation.h"

namespace kiv::policy {
namespace {

std::string_view json_type_name(const util::Json& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "object";
}

std::unexpected<EvaluationError> not_a_number(const util::Json& value) {
  return evaluation_failure("Metric expression yields a " + std::string(json_type_name(value)) +
                            ", not a number");
}

}  // namespace

Evaluated<std::optional<NumericValue>> evaluate_metric(const graph::Metric& metric,
                                                       const graph::Graph& graph) {
  auto value = evaluate_expression_value(metric.expression, graph, metric.namespace_name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return std::optional<NumericValue>();
  if (value->is_boolean() || value->is_array()) return not_a_number(*value);
  auto number = as_number(*value);
  // A text that is no decimal is a string, not a broken number; a broken quantity keeps
  // its own error.
  if (!number) return value->is_string() ? not_a_number(*value) : std::unexpected(std::move(number.error()));
  if (!*number) return not_a_number(*value);
  return number;
}

std::vector<MetricOutcome> evaluate_metrics(const graph::Graph& graph) {
  std::vector<MetricOutcome> outcomes;
  outcomes.reserve(graph.metric_count());
  for (const graph::Metric& metric : graph.all_metrics()) {
    util::poll_cancellation();
    outcomes.push_back(MetricOutcome{&metric, evaluate_metric(metric, graph)});
  }
  return outcomes;
}

}  // namespace kiv::policy
