// Metrics: a named expression measured over the graph, with optional refresh interval,
// unit symbol, threshold, severity, target and window.
#pragma once

#include <optional>
#include <string>

#include "graph/concept_id.h"
#include "policy/expression.h"
#include "util/decimal.h"
#include "util/duration.h"

namespace kiv::graph {

enum class MetricSeverity { Info, Warning, Error, Critical };

struct Metric {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  policy::Expression expression;
  std::optional<util::Duration> refresh_interval;
  std::optional<std::string> unit;
  std::optional<util::Decimal> threshold;
  std::optional<MetricSeverity> severity;
  std::optional<util::Decimal> target;
  std::optional<util::Duration> window;

  // All optional fields absent.
  static Metric make(std::string name, std::string namespace_name, policy::Expression expression) {
    ConceptId id = concept_id(namespace_name, name);
    return Metric{id, std::move(name), std::move(namespace_name), std::move(expression), {}, {}, {}, {}, {}, {}};
  }
};

}  // namespace kiv::graph
