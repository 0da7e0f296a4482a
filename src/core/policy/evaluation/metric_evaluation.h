// Measuring metrics: the number each metric's expression yields over a graph.
#pragma once

#include <optional>
#include <vector>

#include "graph/graph.h"
#include "graph/primitives/metric.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/evaluation/values.h"

namespace kiv::policy {

// The number the metric's expression yields (evaluate_expression_value, in the metric's
// namespace): a number, a decimal text, or a quantity with its unit. nullopt when it
// yields null, which stands for unknown. Besides the evaluation errors, a value of
// another type is the error "Metric expression yields a {boolean|string|array|object},
// not a number".
Evaluated<std::optional<NumericValue>> evaluate_metric(const graph::Metric& metric,
                                                       const graph::Graph& graph);

struct MetricOutcome {
  const graph::Metric* metric;  // in the graph
  Evaluated<std::optional<NumericValue>> value;
};

// Every metric of the graph, in insertion order; a metric that fails does not stop the
// others.
std::vector<MetricOutcome> evaluate_metrics(const graph::Graph& graph);

}  // namespace kiv::policy
