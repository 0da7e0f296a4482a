// Expansion of an expression against a graph: quantifiers become chains of their
// conditions, group-by, aggregations and comprehensions are computed to literals, and
// binary operators over two literals are folded (null standing for unknown).
//
// The expander walks the policy's tree once, keeping the variables bound by enclosing
// quantifiers and aggregations in `Bindings` rather than substituting copies of the
// tree per item; the results and errors are those of substitution followed by
// expansion. Recursion follows the nesting of the policy's tree, which callers bound
// with `check_nesting` (expansion never adds depth: chains are flat).
#pragma once

#include <cstddef>

#include "graph/graph.h"
#include "policy/evaluation/evaluation_error.h"
#include "policy/expansion/bindings.h"
#include "policy/expansion/collection.h"
#include "policy/expansion/expanded.h"
#include "policy/expression.h"
#include "util/cancellation.h"
#include "util/json.h"

namespace kiv::policy {

// Trees nested deeper than this are refused by expansion and evaluation. Policies read
// from JSON cannot come near it (each level takes two JSON containers).
inline constexpr size_t kMaxEvaluationNesting = 256;

// "Expression nesting exceeds {limit} levels" when `expression` is deeper than the limit.
Evaluated<void> check_nesting(const Expression& expression);

class Expander {
 public:
  struct Options {
    // Keep every condition of a quantifier chain (so it can be rebuilt as a tree)
    // instead of tallying the literal ones.
    bool keep_chain_literals = false;
  };

  Expander(const graph::Graph& graph, Options options) : graph_(graph), options_(options) {}

  Evaluated<ExpandedNode> expand(const Expression& node);

  // An aggregation or comprehension computed to its JSON value.
  Evaluated<util::Json> aggregate(const Expression::Aggregation& node);
  Evaluated<util::Json> comprehend(const Expression::AggregationComprehension& node);

 private:
  struct LeafValue;
  bool leaf_value(const Expression& operand, LeafValue& out) const;
  Evaluated<ExpandedNode> expand_binary(const Expression::Binary& node);
  Evaluated<ExpandedNode> expand_quantifier(const Expression::Quantifier& node);
  Evaluated<ExpandedNode> expand_group_by(const Expression::GroupBy& node);
  // Whether `expression`, with `name` bound to `item`, expands to exactly true.
  Evaluated<bool> holds_for(const Expression& expression, std::string_view name, const Item& item,
                            bool shadowing);

  const graph::Graph& graph_;
  Options options_;
  Bindings bindings_;
  util::CancellationCounter cancellation_;  // nodes expanded
};

// Folds `op` over two literal operands; nullopt when the operator is not folded.
// Errors: "Left operand is not boolean", "Right operand is not boolean", "Left operand is
// not numeric", "Right operand is not numeric", "Left operand is not string", "Right
// operand is not string".
Evaluated<std::optional<util::Json>> fold_literals(BinaryOp op, const util::Json& left,
                                                   const util::Json& right);

// The expanded tree as a full expression (chains rebuilt as left-deep Binary nodes).
Evaluated<Expression> expand_expression(const Expression& expression, const graph::Graph& graph);

}  // namespace kiv::policy
