// Evaluating an expression to the value it stands for, rather than to a truth value: the
// value of a metric (`sum(f in flows: f.quantity)`, `count(flows)`), of a member access,
// a literal or a cast.
#pragma once

#include <string_view>

#include "graph/graph.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expression.h"
#include "util/json.h"

namespace kiv::policy {

// Expands `expression` over `graph` as policy evaluation does (aggregations computed,
// comparisons of literals folded; null stands for unknown) and takes the value of the
// result, with `namespace_name` as the namespace the expression stands in. Errors are
// those of expansion and of values (policy/evaluation/values.h): a result that is not
// one value, such as an unfolded comparison, arithmetic or a quantifier over items, is
// "Expected a runtime-resolvable expression (literal, member access, or aggregation)".
// Trees deeper than kMaxEvaluationNesting are refused as policies are.
Evaluated<util::Json> evaluate_expression_value(const Expression& expression, const graph::Graph& graph,
                                                std::string_view namespace_name);

}  // namespace kiv::policy
