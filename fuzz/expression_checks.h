// The checks every expression read from JSON goes through, shared by the policy and the
// expression harnesses: rendering and writing are total, the input form written back reads
// to an equal tree, normalization folds chains in one pass exactly as the node-by-node
// rules would, its result is already normal, and the policy evaluates (or fails with a
// message) on an empty graph in either logic.
#pragma once

#include <string>

#include "fuzz_support.h"
#include "graph/graph.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/expression_input_json.h"
#include "policy/expression_json_input.h"
#include "policy/expression_json_output.h"
#include "policy/normalization/normalize.h"
#include "policy/policy.h"
#include "policy/policy_json_output.h"
#include "policy/render.h"
#include "util/json.h"

namespace kiv::fuzz {

inline void check_expression(const policy::Expression& expression) {
  KIV_FUZZ_CHECK(!policy::render(expression).empty());
  std::string compact = policy::expression_to_tagged_json(expression, policy::JsonLayout::Compact);
  KIV_FUZZ_CHECK(compact.starts_with("{\"type\":"));
  std::string pretty = policy::expression_to_tagged_json(expression, policy::JsonLayout::Pretty);
  KIV_FUZZ_CHECK(pretty.size() >= compact.size());

  // The reader takes at most util::kJsonMaxDepth containers; deeper trees are written but
  // cannot be read back.
  std::string input_form = policy::expression_to_input_json(expression);
  if (policy::json_container_depth(input_form) <= util::kJsonMaxDepth) {
    auto value = util::parse_json(input_form);
    KIV_FUZZ_CHECK(value.has_value());
    auto reread = policy::expression_from_json(*value);
    KIV_FUZZ_CHECK(reread.has_value() && *reread == expression);
  }

  policy::NormalizedExpression normalized = policy::normalized_expression(expression);
  KIV_FUZZ_CHECK(normalized.expression == policy::normalization_detail::normalize_node_by_node(expression));
  KIV_FUZZ_CHECK(policy::normalized_expression(normalized.expression) == normalized);
  KIV_FUZZ_CHECK(policy::is_equivalent(expression, normalized.expression));
}

inline void check_evaluation(const policy::Policy& policy) {
  for (bool three_valued : {true, false}) {
    graph::Graph graph;
    graph.set_evaluation_mode(three_valued);
    auto result = policy::evaluate_policy(policy, graph);
    if (!result) {
      KIV_FUZZ_CHECK(!result.error().message.empty());
      continue;
    }
    KIV_FUZZ_CHECK(!(result->is_satisfied && !result->violations.empty()));
    if (result->is_satisfied_tristate) KIV_FUZZ_CHECK(*result->is_satisfied_tristate == result->is_satisfied);
  }
}

}  // namespace kiv::fuzz
