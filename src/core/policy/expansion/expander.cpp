// Expansion of quantifiers and group-by, and folding of literal operands.
#include "policy/expansion/expander.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "policy/expression_walk.h"
#include "util/cancellation.h"
#include "util/text_search.h"

namespace kiv::policy {
namespace {

using util::Json;

// Three-valued logic: for Or, true with null gives true, false with null gives null, and false
// with false gives false; both operand types are checked first, so true OR 5 fails rather than
// folding to true.
Evaluated<Json> fold_logic(BinaryOp op, const Json& left, const Json& right) {
  if (!left.is_boolean() && !left.is_null()) return evaluation_failure("Left operand is not boolean");
  if (!right.is_boolean() && !right.is_null()) return evaluation_failure("Right operand is not boolean");
  // For And the deciding value is false, and for Or it is true.
  const bool decisive = op == BinaryOp::Or;  // the value that decides the result alone
  if ((left.is_boolean() && left.get<bool>() == decisive) ||
      (right.is_boolean() && right.get<bool>() == decisive)) {
    return Json(decisive);
  }
  if (left.is_null() || right.is_null()) return Json();
  return Json(!decisive);
}

Evaluated<Json> fold_ordering(BinaryOp op, const Json& left, const Json& right) {
  if (!left.is_number()) return evaluation_failure("Left operand is not numeric");
  if (!right.is_number()) return evaluation_failure("Right operand is not numeric");
  // Both sides are compared as doubles, whatever JSON number type they hold.
  const double a = left.get<double>();
  const double b = right.get<double>();
  switch (op) {
    case BinaryOp::GreaterThan:
      return Json(a > b);
    case BinaryOp::LessThan:
      return Json(a < b);
    case BinaryOp::GreaterThanOrEqual:
      return Json(a >= b);
    // The default case stands for LessThanOrEqual; only the four ordering operators are sent here.
    default:
      return Json(a <= b);
  }
}

bool fold_equality(const Json& left, const Json& right) {
  // Two numbers compare by value as doubles, so 1 and 1.0 are equal; any other pairing goes to
  // json_equal.
  if (left.is_number() && right.is_number()) return left.get<double>() == right.get<double>();
  return util::json_equal(left, right);
}

Evaluated<Json> fold_text(BinaryOp op, const Json& left, const Json& right) {
  if (!left.is_string()) return evaluation_failure("Left operand is not string");
  if (!right.is_string()) return evaluation_failure("Right operand is not string");
  const auto& text = left.get_ref<const std::string&>();
  const auto& part = right.get_ref<const std::string&>();
  switch (op) {
    case BinaryOp::Contains:
      return Json(util::contains_text(text, part));
    case BinaryOp::StartsWith:
      return Json(text.starts_with(part));
    // The default case stands for EndsWith; only the three text operators are sent here.
    default:
      return Json(text.ends_with(part));
  }
}

// Group key text: null, booleans and numbers as JSON text, strings as themselves.
Evaluated<std::string> group_key_text(const Json& key) {
  // A string key is used as its own text, while true, false, null and numbers use their compact
  // JSON text, such as true or 3.5.
  if (key.is_string()) return key.get<std::string>();
  if (key.is_array() || key.is_object()) {
    return evaluation_failure("Group key must be a string, number, bool, or null literal, got " +
                              util::echoed_json(key));
  }
  return util::write_json_compact(key);
}

}  // namespace

Evaluated<void> check_nesting(const Expression& expression) {
  // A depth equal to the limit is still accepted; only deeper trees fail.
  if (expression_depth(expression) > kMaxEvaluationNesting) {
    return evaluation_failure(fmt::format("Expression nesting exceeds {} levels", kMaxEvaluationNesting));
  }
  return {};
}

Evaluated<std::optional<Json>> fold_literals(BinaryOp op, const Json& left, const Json& right) {
  // And and Or are sent on before the null check because null takes part in three-valued logic
  // there; for every other operator a null operand folds to null, so null == null gives null and
  // not true.
  if (op == BinaryOp::And || op == BinaryOp::Or) return fold_logic(op, left, right);
  if (left.is_null() || right.is_null()) return Json();
  switch (op) {
    case BinaryOp::Equal:
      return Json(fold_equality(left, right));
    case BinaryOp::NotEqual:
      return Json(!fold_equality(left, right));
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual:
      return fold_ordering(op, left, right);
    case BinaryOp::Contains:
    case BinaryOp::StartsWith:
    case BinaryOp::EndsWith:
      return fold_text(op, left, right);
    default:
      // Operators not listed here give an empty optional, so the caller keeps a Binary node
      // instead of a literal.
      return std::optional<Json>();
  }
}

Evaluated<ExpandedNode> Expander::expand(const Expression& node) {
  // Every node visited takes one cancellation step, including nodes that stay as originals.
  cancellation_.step();
  switch (node.kind()) {
    case ExpressionKind::Literal:
      // The policy's literals are borrowed rather than copied.
      return ExpandedNode::borrowed_literal(node.as<Expression::Literal>().value);
    case ExpressionKind::Variable:
      // A variable bound by an enclosing scope becomes a literal of the item's value; an unbound
      // one stays a reference to the original node.
      if (auto match = bindings_.match_variable(node.as<Expression::Variable>().name)) {
        return ExpandedNode::literal(matched_value(*match));
      }
      return ExpandedNode::original(node);
    case ExpressionKind::MemberAccess: {
      const auto& access = node.as<Expression::MemberAccess>();
      if (auto match = bindings_.match_member_access(access.object, access.member)) {
        return ExpandedNode::literal(matched_value(*match));
      }
      return ExpandedNode::original(node);
    }
    case ExpressionKind::Unary: {
      const auto& unary = node.as<Expression::Unary>();
      auto operand = expand(unary.operand);
      // An error from the operand is returned as it is, and no Unary node is built.
      if (!operand) return operand;
      return ExpandedNode::unary(unary.op, std::move(*operand));
    }
    case ExpressionKind::Binary:
      return expand_binary(node.as<Expression::Binary>());
    case ExpressionKind::Quantifier:
      return expand_quantifier(node.as<Expression::Quantifier>());
    case ExpressionKind::GroupBy:
      return expand_group_by(node.as<Expression::GroupBy>());
    case ExpressionKind::Aggregation: {
      auto value = aggregate(node.as<Expression::Aggregation>());
      // Aggregations are fully computed during expansion, and their value becomes an owned
      // literal.
      if (!value) return std::unexpected(std::move(value.error()));
      return ExpandedNode::literal(std::move(*value));
    }
    case ExpressionKind::AggregationComprehension: {
      auto value = comprehend(node.as<Expression::AggregationComprehension>());
      if (!value) return std::unexpected(std::move(value.error()));
      return ExpandedNode::literal(std::move(*value));
    }
    default:  // quantity, time and interval literals, and casts stay as they are
      return ExpandedNode::original(node);
  }
}

// The value of an operand that expands to a literal without building anything: a literal
// of the policy, or a variable or member access bound to an item.
struct Expander::LeafValue {
  // This points into the policy's tree when the leaf is a literal; otherwise owned holds the value
  // bound to an item.
  const Json* borrowed = nullptr;
  Json owned;

  const Json& value() const { return borrowed != nullptr ? *borrowed : owned; }
  // The node is built by moving owned out, so this is called once, after value() is no longer
  // needed.
  ExpandedNode node() && {
    return borrowed != nullptr ? ExpandedNode::borrowed_literal(*borrowed) : ExpandedNode::literal(std::move(owned));
  }
};

// Only a literal, a bound variable or a bound member access counts as a leaf; an unbound variable
// or any other kind returns false and leaves out unchanged.
bool Expander::leaf_value(const Expression& operand, LeafValue& out) const {
  switch (operand.kind()) {
    case ExpressionKind::Literal:
      out.borrowed = &operand.as<Expression::Literal>().value;
      return true;
    case ExpressionKind::Variable:
      if (auto match = bindings_.match_variable(operand.as<Expression::Variable>().name)) {
        out.owned = matched_value(*match);
        return true;
      }
      return false;
    case ExpressionKind::MemberAccess: {
      const auto& access = operand.as<Expression::MemberAccess>();
      if (auto match = bindings_.match_member_access(access.object, access.member)) {
        out.owned = matched_value(*match);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

Evaluated<ExpandedNode> Expander::expand_binary(const Expression::Binary& node) {
  // The common condition of a quantifier (`f.quantity >= 0`): two leaves fold at once.
  LeafValue left_leaf;
  LeafValue right_leaf;
  // The right operand is inspected only when the left is a leaf; if the left is a leaf but the
  // right is not, the left's value is dropped and both sides go through expand.
  if (leaf_value(node.left, left_leaf) && leaf_value(node.right, right_leaf)) {
    // The two steps stand for the two leaves that expand would have visited, so this path counts
    // the same number of nodes as the general one.
    cancellation_.step();
    cancellation_.step();
    auto folded = fold_literals(node.op, left_leaf.value(), right_leaf.value());
    if (!folded) return std::unexpected(std::move(folded.error()));
    if (*folded) return ExpandedNode::literal(std::move(**folded));
    // The operator does not fold, so the node is built straight from the two leaf values.
    return ExpandedNode::binary(node.op, std::move(left_leaf).node(), std::move(right_leaf).node());
  }
  auto left = expand(node.left);
  if (!left) return left;
  auto right = expand(node.right);
  if (!right) return right;
  const Json* left_value = left->literal_value();
  const Json* right_value = right->literal_value();
  // A second chance to fold covers operands that only became literals by expansion, such as an
  // aggregation compared with a number.
  if (left_value != nullptr && right_value != nullptr) {
    auto folded = fold_literals(node.op, *left_value, *right_value);
    if (!folded) return std::unexpected(std::move(folded.error()));
    if (*folded) return ExpandedNode::literal(std::move(**folded));
  }
  return ExpandedNode::binary(node.op, std::move(*left), std::move(*right));
}

Evaluated<ExpandedNode> Expander::expand_quantifier(const Expression::Quantifier& node) {
  auto collection = resolve_collection(node.collection, graph_, bindings_);
  if (!collection) return std::unexpected(std::move(collection.error()));
  // ExistsUnique visits every item with no early stop and counts only conditions that expand to
  // exactly true, so null or a condition left as a tree counts as not true; the result is true
  // only when the count is 1.
  if (node.quantifier == Quantifier::ExistsUnique) {
    size_t true_count = 0;
    auto counted = collection->for_each([&](const Item& item) -> Evaluated<void> {
      auto holds = holds_for(node.condition, node.variable, item, true);
      if (!holds) return std::unexpected(std::move(holds.error()));
      true_count += *holds ? 1 : 0;
      return {};
    });
    if (!counted) return std::unexpected(std::move(counted.error()));
    return ExpandedNode::literal(Json(true_count == 1));
  }
  const bool for_all = node.quantifier == Quantifier::ForAll;
  // An empty collection gives the chain's seed: true for ForAll and false for Exists.
  if (collection->size() == 0) return ExpandedNode::literal(Json(for_all));
  ConditionChain chain;
  chain.op = for_all ? BinaryOp::And : BinaryOp::Or;
  const Item* first = nullptr;
  // One binding is made at the first item and rebound for each later one, instead of a new scope
  // per item.
  std::optional<Bindings::Scope> scope;
  auto built = collection->for_each([&](const Item& item) -> Evaluated<void> {
    if (first == nullptr) {
      first = &item;
      scope.emplace(bindings_, node.variable, item, true);
    } else {
      scope->rebind(item);
    }
    auto condition = expand(node.condition);
    if (!condition) return std::unexpected(std::move(condition.error()));
    chain.append(std::move(*condition), options_.keep_chain_literals);
    return {};
  });
  // The binding is removed before the error check, so it is gone on both the success and the
  // failure path.
  scope.reset();
  if (!built) return std::unexpected(std::move(built.error()));
  return ExpandedNode::chain(std::move(chain));
}

Evaluated<bool> Expander::holds_for(const Expression& expression, std::string_view name, const Item& item,
                                    bool shadowing) {
  // The scope lasts only as long as this expansion, so the binding is gone once the result is
  // returned.
  Bindings::Scope scope(bindings_, name, item, shadowing);
  auto expanded = expand(expression);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  // Only a literal true holds; false, null, any other literal and a tree that did not fold all
  // give false.
  return expanded->is_literal_bool(true);
}

Evaluated<ExpandedNode> Expander::expand_group_by(const Expression::GroupBy& node) {
  auto collection = resolve_collection(node.collection, graph_, bindings_);
  if (!collection) return std::unexpected(std::move(collection.error()));
  // Groups are stored in a vector indexed through the key map, which keeps them in the order their
  // first item appears.
  std::vector<ItemList> groups;
  std::unordered_map<std::string, size_t> group_of_key;
  auto grouped = collection->for_each([&](const Item& item) -> Evaluated<void> {
    if (node.filter) {
      // The filter is checked under its own binding before the key is expanded, so filtered-out
      // items never have their key computed.
      auto kept = holds_for(*node.filter, node.variable, item, true);
      if (!kept) return std::unexpected(std::move(kept.error()));
      if (!*kept) return {};
    }
    Bindings::Scope scope(bindings_, node.variable, item, true);
    auto key = expand(node.key);
    if (!key) return std::unexpected(std::move(key.error()));
    const Json* key_value = key->literal_value();
    // The key must fold completely; for example, a key that still depends on an unbound variable
    // fails here.
    if (key_value == nullptr) return evaluation_failure("Group key must evaluate to a literal");
    auto key_text = group_key_text(*key_value);
    if (!key_text) return std::unexpected(std::move(key_text.error()));
    // A key seen before returns its existing index, while a new key takes the next index and gets
    // a new empty group.
    auto [position, added] = group_of_key.try_emplace(std::move(*key_text), groups.size());
    if (added) groups.emplace_back();
    groups[position->second].push_back(item);
    return {};
  });
  if (!grouped) return std::unexpected(std::move(grouped.error()));
  // Groups are visited in the order their first item appears.
  for (ItemList& members : groups) {
    const Item group = Item::of_group(std::move(members));
    auto holds = holds_for(node.condition, node.variable, group, true);
    if (!holds) return std::unexpected(std::move(holds.error()));
    // This stops at the first group whose condition is not exactly true; with no groups at all the
    // result is true.
    if (!*holds) return ExpandedNode::literal(Json(false));
  }
  return ExpandedNode::literal(Json(true));
}

Evaluated<Expression> expand_expression(const Expression& expression, const graph::Graph& graph) {
  if (auto nested = check_nesting(expression); !nested) return std::unexpected(std::move(nested.error()));
  // Chain literals are kept so that to_expression can rebuild every chain as a full tree.
  Expander expander(graph, Expander::Options{.keep_chain_literals = true});
  auto expanded = expander.expand(expression);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  return to_expression(*expanded);
}

}  // namespace kiv::policy
