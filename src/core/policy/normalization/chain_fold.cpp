// Folding chains: the node-by-node rules of normalize_rules.cpp on operand lists.
#include "policy/normalization/chain_fold.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "policy/normalization/canonical_key.h"
#include "policy/normalization/normalize_rules.h"

namespace kiv::policy::normalization_rules {

struct ChainFolder {
  using Operand = ChainValue::Operand;
  using Operands = ChainValue::Operands;
  using Position = ChainValue::Position;

  BinaryOp op;
  bool logical;
  BinaryOp dual;

  explicit ChainFolder(BinaryOp chain_op)
      : op(chain_op), logical(is_logical(chain_op)), dual(logical ? dual_of(chain_op) : chain_op) {}

  // ---- the values the rules look at ----

  // Whether the value is the boolean literal `literal` (a list is a Binary node, never one).
  static bool is_literal(const ChainValue& value, bool literal) {
    return !value.is_list() && is_literal_bool(*value.single_, literal);
  }

  // Whether the list's left-deep chain equals `expression`, node for node.
  bool list_equals(const Operands& operands, const Expression& expression) const {
    const Expression* node = &expression;
    auto operand = operands.rbegin();
    for (size_t remaining = operands.size(); remaining > 1; --remaining, ++operand) {
      const auto* binary = node->get_if<Expression::Binary>();
      if (binary == nullptr || binary->op != op || !(binary->right == operand->second.expression))
        return false;
      node = &binary->left;
    }
    return *node == operand->second.expression;
  }

  bool value_equals(const ChainValue& value, const Expression& expression) const {
    return value.is_list() ? list_equals(value.operands_, expression) : *value.single_ == expression;
  }

  bool values_equal(const ChainValue& left, const ChainValue& right) const {
    if (left.is_list() && right.is_list()) {
      if (left.operands_.size() != right.operands_.size()) return false;
      return std::equal(
          left.operands_.begin(), left.operands_.end(), right.operands_.begin(),
          [](const auto& a, const auto& b) { return a.second.expression == b.second.expression; });
    }
    if (right.is_list()) return list_equals(right.operands_, *left.single_);
    return value_equals(left, *right.single_);
  }

  // absorbs(node, dual, value), the value possibly still a list.
  bool absorbs_value(const ChainValue& node, const ChainValue& value) const {
    if (node.is_list()) return false;
    const auto* binary = node.single_->get_if<Expression::Binary>();
    return binary != nullptr && binary->op == dual &&
           (value_equals(value, binary->left) || value_equals(value, binary->right));
  }

  // The operands a value contributes to a flattened node, in operand order.
  std::vector<Expression> operands_of(ChainValue value) const {
    if (!value.is_list()) return flatten(op, std::move(*value.single_));
    std::vector<Expression> operands;
    operands.reserve(value.operands_.size());
    for (auto& entry : value.operands_) operands.push_back(std::move(entry.second.expression));
    return operands;
  }

  // ---- the list ----

  const Expression::Binary* as_dual_node(const Expression& expression) const {
    const auto* binary = expression.get_if<Expression::Binary>();
    return logical && binary != nullptr && binary->op == dual ? binary : nullptr;
  }

  // Adds a fresh operand after those with an equal key, or before them when `first_of_key`.
  Position add(ChainValue& list, Expression expression, bool first_of_key) {
    std::string key = canonical_key(expression);
    Operand operand{std::move(expression), false, {}, {}};
    const auto* dual_node = as_dual_node(operand.expression);
    if (dual_node != nullptr) {
      operand.left_key = canonical_key(dual_node->left);
      operand.right_key = canonical_key(dual_node->right);
    }
    Position position;
    if (first_of_key) {
      const Position first_equal = list.operands_.lower_bound(key);
      position = list.operands_.emplace_hint(first_equal, std::move(key), std::move(operand));
    } else {
      position = list.operands_.emplace(std::move(key), std::move(operand));
    }
    if (dual_node != nullptr) {
      list.dual_nodes_by_operand_.emplace(position->second.left_key, position);
      list.dual_nodes_by_operand_.emplace(position->second.right_key, position);
    }
    return position;
  }

  static void unindex(ChainValue& list, Position position, const std::string& operand_key) {
    auto [first, last] = list.dual_nodes_by_operand_.equal_range(operand_key);
    for (auto entry = first; entry != last; ++entry) {
      if (entry->second == position) {
        list.dual_nodes_by_operand_.erase(entry);
        return;
      }
    }
  }

  // Erases the dropped operands. When `record_new_neighbours`, an operand that gets a new
  // left neighbour is kept for the next step's check of neighbours.
  void erase_dropped(ChainValue& list, const std::vector<Position>& dropped, std::vector<Position>& fresh,
                     bool record_new_neighbours) {
    if (record_new_neighbours) {
      for (Position position : dropped) {
        Position after = std::next(position);
        while (after != list.operands_.end() && after->second.dropped) ++after;
        Position before = position;
        bool has_before = false;
        while (before != list.operands_.begin()) {
          --before;
          if (!before->second.dropped) {
            has_before = true;
            break;
          }
        }
        if (has_before && after != list.operands_.end()) list.unchecked_neighbours_.push_back(after);
      }
    }
    std::erase_if(fresh, [](Position position) { return position->second.dropped; });
    for (Position position : dropped) {
      if (as_dual_node(position->second.expression) != nullptr) {
        unindex(list, position, position->second.left_key);
        unindex(list, position, position->second.right_key);
      }
      list.operands_.erase(position);
    }
  }

  // Operands equal to their left neighbour go (a run of equal operands keeps its first).
  // Only an operand next to a fresh one, or one recorded by the last step, can equal its
  // neighbour.
  void drop_repeats(ChainValue& list, std::vector<Position>& fresh) {
    std::vector<Position> dropped;
    auto drop_if_repeat = [&](Position position) {
      if (position == list.operands_.begin() || position == list.operands_.end()) return;
      if (position->second.dropped) return;
      if (std::prev(position)->second.expression == position->second.expression) {
        position->second.dropped = true;
        dropped.push_back(position);
      }
    };
    for (Position position : list.unchecked_neighbours_) drop_if_repeat(position);
    list.unchecked_neighbours_.clear();
    for (Position position : fresh) {
      drop_if_repeat(position);
      drop_if_repeat(std::next(position));
    }
    erase_dropped(list, dropped, fresh, false);
  }

  // Absorption over the pairs i < j in list order, as the node-by-node rule runs it, but
  // only over the pairs that can absorb: a fresh operand with an operand whose key is one
  // of its own operands' keys, or with a dual node one of whose operands has its key.
  // Returns whether anything was absorbed.
  bool absorb(ChainValue& list, std::vector<Position>& fresh) {
    if (list.dual_nodes_by_operand_.empty()) return false;
    const auto end = list.operands_.end();
    std::vector<std::pair<Position, Position>> pairs;
    auto consider = [&](Position a, Position b) {
      if (a == b) return;
      const bool a_first = ordered(a, b, end);
      pairs.emplace_back(a_first ? a : b, a_first ? b : a);
    };
    for (Position operand : fresh) {
      if (as_dual_node(operand->second.expression) != nullptr) {
        for (const std::string* key : {&operand->second.left_key, &operand->second.right_key}) {
          auto [first, last] = list.operands_.equal_range(*key);
          for (Position other = first; other != last; ++other) consider(operand, other);
        }
      }
      auto [first, last] = list.dual_nodes_by_operand_.equal_range(operand->first);
      for (auto entry = first; entry != last; ++entry) consider(operand, entry->second);
    }
    auto pair_order = [end](const auto& x, const auto& y) {
      if (x.first != y.first) return ordered(x.first, y.first, end);
      return x.second != y.second && ordered(x.second, y.second, end);
    };
    std::sort(pairs.begin(), pairs.end(), pair_order);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<Position> dropped;
    for (auto [earlier, later] : pairs) {
      if (earlier->second.dropped || later->second.dropped) continue;
      if (absorbs(later->second.expression, dual, earlier->second.expression)) {
        later->second.dropped = true;
        dropped.push_back(later);
      } else if (absorbs(earlier->second.expression, dual, later->second.expression)) {
        earlier->second.dropped = true;
        dropped.push_back(earlier);
      }
    }
    if (dropped.empty()) return false;
    erase_dropped(list, dropped, fresh, true);
    return true;
  }

  // Whether `a` comes before `b` in the list (a != b): by key, and within a key by place.
  static bool ordered(Position a, Position b, Position end) {
    if (a->first != b->first) return a->first < b->first;
    for (Position next = std::next(a); next != end && next->first == a->first; ++next) {
      if (next == b) return true;
    }
    return false;
  }

  // ---- one node ----

  ChainValue fold(ChainValue left, ChainValue right) {
    if (logical) {
      const bool neutral = op == BinaryOp::And;  // true under AND, false under OR
      if (is_literal(left, neutral)) return right;
      if (is_literal(right, neutral)) return left;
      if (is_literal(left, !neutral) || is_literal(right, !neutral)) {
        return ChainValue(Expression::literal(util::Json(!neutral)));
      }
      if (values_equal(left, right)) return left;
      if (absorbs_value(right, left)) return left;
      if (absorbs_value(left, right)) return right;
    }
    // The larger list takes in the other side's operands, placed as a stable sort of the
    // whole operand sequence would place them: on equal keys, left operands come first.
    const bool into_left =
        left.is_list() && (!right.is_list() || left.operands_.size() >= right.operands_.size());
    const bool into_right = !into_left && right.is_list();
    ChainValue list;
    ChainValue other;
    std::vector<Position> fresh;
    if (into_left) {
      list = std::move(left);
      other = std::move(right);
    } else if (into_right) {
      list = std::move(right);
      other = std::move(left);
    } else {
      // Two single values: every operand is new.
      list.is_list_ = true;
      for (Expression& operand : flatten(op, std::move(*left.single_))) {
        fresh.push_back(add(list, std::move(operand), false));
      }
      other = std::move(right);
    }
    std::vector<Expression> incoming = operands_of(std::move(other));
    fresh.reserve(fresh.size() + incoming.size());
    if (into_right) {
      // Right to left, each before the equal keys already there (its own later operands).
      for (auto operand = incoming.rbegin(); operand != incoming.rend(); ++operand) {
        fresh.push_back(add(list, std::move(*operand), true));
      }
    } else {
      for (Expression& operand : incoming) fresh.push_back(add(list, std::move(operand), false));
    }
    if (logical) {
      drop_repeats(list, fresh);
      absorb(list, fresh);
    }
    if (list.operands_.size() == 1) return ChainValue(std::move(list.operands_.begin()->second.expression));
    return list;
  }
};

Expression ChainValue::take(BinaryOp op) && {
  if (!is_list_) return std::move(*single_);
  std::vector<Expression> operands;
  operands.reserve(operands_.size());
  for (auto& entry : operands_) operands.push_back(std::move(entry.second.expression));
  return left_deep_chain(op, std::move(operands));
}

ChainValue fold_chain(BinaryOp op, ChainValue left, ChainValue right) {
  return ChainFolder(op).fold(std::move(left), std::move(right));
}

}  // namespace kiv::policy::normalization_rules
