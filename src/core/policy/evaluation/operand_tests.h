// The operator tests both evaluators share: text tests, pattern matching, role
// membership and instants.
#pragma once

#include <string>

#include "policy/evaluation/evaluation_context.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expansion/expanded.h"
#include "util/json.h"
#include "util/timestamp.h"

namespace kiv::policy {

// The node's value as a string: "Expected string value" for any other value.
Evaluated<std::string> string_value(const ExpandedNode& node, EvaluationContext& context);

// CONTAINS, STARTS_WITH, ENDS_WITH: byte-wise, case-sensitive.
bool text_test(BinaryOp op, const std::string& text, const std::string& part);

// Unanchored search of the pattern named `pattern_name` (in the policy's namespace):
// "Pattern '{name}' not found in namespace '{namespace}'", "Pattern '{name}' failed to
// evaluate: {error}".
Evaluated<bool> pattern_matches(const std::string& text, const std::string& pattern_name,
                                EvaluationContext& context);

// HAS_ROLE: whether the left value's role names contain the right value (a string,
// evaluated first).
Evaluated<bool> has_role(const ExpandedNode& left, const ExpandedNode& right, EvaluationContext& context);

// The two-valued BEFORE, AFTER and DURING: both sides read as RFC 3339 texts
// ("Failed to parse left timestamp '{text}': {error}", likewise right); DURING then
// fails as not implemented.
Evaluated<bool> temporal_test(BinaryOp op, const ExpandedNode& left, const ExpandedNode& right,
                              EvaluationContext& context);

}  // namespace kiv::policy
