// The two evaluators of expanded trees.
//
// `evaluate_boolean` is strict two-valued logic: anything that is not a clean boolean is
// an error. `evaluate_truth` is three-valued: missing or incomparable data gives Unknown
// (SQL NULL). Both evaluate AND and OR operands left then right, always, so the first
// error in that order is the one reported.
#pragma once

#include <cstdint>

#include "policy/evaluation/evaluation_context.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expansion/expanded.h"

namespace kiv::policy {

enum class TruthValue : uint8_t { True, False, Unknown };

Evaluated<bool> evaluate_boolean(const ExpandedNode& node, EvaluationContext& context);
Evaluated<TruthValue> evaluate_truth(const ExpandedNode& node, EvaluationContext& context);

// Errors of nodes neither evaluator can take as a truth value.
Evaluated<bool> unexpanded_node_error(const Expression& node);

}  // namespace kiv::policy
