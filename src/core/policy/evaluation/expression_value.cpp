// The value of an expression: expansion, then the value of the expanded tree.
#include "policy/evaluation/expression_value.h"

#include <utility>

#include "policy/evaluation/evaluation_context.h"
#include "policy/evaluation/values.h"
#include "policy/expansion/expander.h"

namespace kiv::policy {

Evaluated<util::Json> evaluate_expression_value(const Expression& expression, const graph::Graph& graph,
                                                std::string_view namespace_name) {
  // The nesting check runs before expansion, so a too-deep tree is refused before any expansion
  // work is done on it.
  if (auto nested = check_nesting(expression); !nested) return std::unexpected(std::move(nested.error()));
  Expander expander(graph, {});
  auto expanded = expander.expand(expression);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  // After expansion only a literal or an untouched original node has a value; a chain, binary or
  // unary node left over gives the kNotAValue error from evaluate_value.
  EvaluationContext context(graph, namespace_name);
  return evaluate_value(*expanded, context);
}

}  // namespace kiv::policy
