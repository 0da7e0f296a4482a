// Construction, copying, destruction and structural equality of expression trees; all
// of them iterative, because trees may be far deeper than the call stack allows.
#include "policy/expression.h"

#include <array>

#include "policy/expression_walk.h"

namespace kiv::policy {
namespace {

// Each name must sit at its kind's position in ExpressionKind, because name_of indexes this table
// by the kind's ordinal. A new kind needs its name inserted at the same position.
constexpr std::array<std::string_view, kExpressionKindCount> kKindNames = {
    "Literal",
    "QuantityLiteral",
    "TimeLiteral",
    "IntervalLiteral",
    "Variable",
    "GroupBy",
    "Binary",
    "Unary",
    "Cast",
    "Quantifier",
    "MemberAccess",
    "Aggregation",
    "AggregationComprehension",
};

// A copy of `node` whose children are taken, in slot order, from `children`.
Expression rebuild(const Expression& node, std::span<Expression> children) {
  // Children are consumed strictly in slot order, so `next` counts the entries taken so far. Each
  // branch below must call take in the same order that the node's child slots are listed.
  size_t next = 0;
  auto take = [&]() { return std::move(children[next++]); };
  // An optional child that the original node lacks consumes no entry. This keeps every later child
  // at its own index. A GroupBy without a filter, for example, takes its key from children[1]
  // rather than children[2].
  auto take_optional = [&](const std::optional<Expression>& original) -> std::optional<Expression> {
    if (!original.has_value()) return std::nullopt;
    return take();
  };
  // Every branch returns an Expression, because visit requires each overload to return the same
  // type.
  return node.visit([&](const auto& payload) -> Expression {
    using Payload = std::remove_cvref_t<decltype(payload)>;
    // The order here is collection, then the optional filter, then key, then condition, which
    // matches the field order of GroupBy. The variable name is copied from the original node.
    if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
      Expression collection = take();
      std::optional<Expression> filter = take_optional(payload.filter);
      Expression key = take();
      Expression condition = take();
      return Expression(Expression::GroupBy{payload.variable, std::move(collection), std::move(filter),
                                            std::move(key), std::move(condition)});
    } else if constexpr (std::is_same_v<Payload, Expression::Binary>) {
      // The left child is bound to a local first, so it is certain to take children[0] and the
      // right child children[1].
      Expression left = take();
      return Expression(Expression::Binary{payload.op, std::move(left), take()});
    } else if constexpr (std::is_same_v<Payload, Expression::Unary>) {
      return Expression(Expression::Unary{payload.op, take()});
    } else if constexpr (std::is_same_v<Payload, Expression::Cast>) {
      // A cast's only child is its operand; its target_type is copied from the original node.
      return Expression(Expression::Cast{take(), payload.target_type});
    } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
      Expression collection = take();
      return Expression(
          Expression::Quantifier{payload.quantifier, payload.variable, std::move(collection), take()});
    } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
      Expression collection = take();
      // `field` is a plain string rather than a child, so after the collection only the optional
      // filter can consume an entry.
      return Expression(Expression::Aggregation{payload.function, std::move(collection), payload.field,
                                                take_optional(payload.filter)});
    } else if constexpr (std::is_same_v<Payload, Expression::AggregationComprehension>) {
      Expression collection = take();
      Expression predicate = take();
      // The predicate and projection are the second and third children. The window and target_unit
      // are copied from the original node rather than taken from `children`.
      return Expression(Expression::AggregationComprehension{
          payload.function, payload.variable, std::move(collection), payload.window, std::move(predicate),
          take(), payload.target_unit});
    } else {
      // MemberAccess lands here together with the literals and Variable: it holds only strings, so
      // copying the payload copies the whole node.
      return Expression(payload);  // leaves: the payload is the whole node
    }
  });
}

// Compares the fields of two nodes of the same kind other than their children, and
// whether the same optional children are present.
bool same_node_fields(const Expression& left, const Expression& right) {
  // Precondition: both nodes have the same kind. right.as<Payload>() uses std::get, which throws
  // if the kinds differ; operator== checks the kinds before it calls this.
  return left.visit([&](const auto& a) -> bool {
    using Payload = std::remove_cvref_t<decltype(a)>;
    const Payload& b = right.as<Payload>();
    if constexpr (std::is_same_v<Payload, Expression::Literal>) {
      return util::json_equal(a.value, b.value);
    } else if constexpr (std::is_same_v<Payload, Expression::QuantityLiteral>) {
      return a.value == b.value && a.unit == b.unit;
    } else if constexpr (std::is_same_v<Payload, Expression::TimeLiteral>) {
      return a.timestamp == b.timestamp;
    } else if constexpr (std::is_same_v<Payload, Expression::IntervalLiteral>) {
      return a.start == b.start && a.end == b.end;
    } else if constexpr (std::is_same_v<Payload, Expression::Variable>) {
      return a.name == b.name;
    } else if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
      // Comparing filter presence here is what lets operator== pair child slots safely. Without
      // it, a filter on the left could be paired with a null pointer on the right.
      return a.variable == b.variable && a.filter.has_value() == b.filter.has_value();
    } else if constexpr (std::is_same_v<Payload, Expression::Binary>) {
      return a.op == b.op;
    } else if constexpr (std::is_same_v<Payload, Expression::Unary>) {
      return a.op == b.op;
    } else if constexpr (std::is_same_v<Payload, Expression::Cast>) {
      return a.target_type == b.target_type;
    } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
      return a.quantifier == b.quantifier && a.variable == b.variable;
    } else if constexpr (std::is_same_v<Payload, Expression::MemberAccess>) {
      return a.object == b.object && a.member == b.member;
    } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
      return a.function == b.function && a.field == b.field && a.filter.has_value() == b.filter.has_value();
    } else {
      // Any new kind that gets no branch above fails this assertion at compile time instead of
      // being compared wrongly.
      static_assert(std::is_same_v<Payload, Expression::AggregationComprehension>);
      return a.function == b.function && a.variable == b.variable && a.window == b.window &&
             a.target_unit == b.target_unit;
    }
  });
}

}  // namespace

// There is no range check: `kind` must be one of the thirteen enumerators.
std::string_view name_of(ExpressionKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

// The whole table, in enum order, for callers that list or look up kind names.
std::span<const std::string_view> expression_kind_names() {
  return kKindNames;
}

Expression Expression::literal(util::Json value) {
  return Expression(Literal{std::move(value)});
}

Expression Expression::quantity_literal(util::Decimal value, std::string unit) {
  return Expression(QuantityLiteral{value, std::move(unit)});
}

Expression Expression::time_literal(std::string timestamp) {
  return Expression(TimeLiteral{std::move(timestamp)});
}

Expression Expression::interval_literal(std::string start, std::string end) {
  return Expression(IntervalLiteral{std::move(start), std::move(end)});
}

Expression Expression::variable(std::string name) {
  return Expression(Variable{std::move(name)});
}

Expression Expression::group_by(std::string variable, Expression collection, std::optional<Expression> filter,
                                Expression key, Expression condition) {
  return Expression(GroupBy{std::move(variable), std::move(collection), std::move(filter), std::move(key),
                            std::move(condition)});
}

Expression Expression::binary(BinaryOp op, Expression left, Expression right) {
  return Expression(Binary{op, std::move(left), std::move(right)});
}

Expression Expression::unary(UnaryOp op, Expression operand) {
  return Expression(Unary{op, std::move(operand)});
}

Expression Expression::cast(Expression operand, std::string target_type) {
  return Expression(Cast{std::move(operand), std::move(target_type)});
}

Expression Expression::quantifier(policy::Quantifier quantifier, std::string variable, Expression collection,
                                  Expression condition) {
  return Expression(Quantifier{quantifier, std::move(variable), std::move(collection), std::move(condition)});
}

Expression Expression::member_access(std::string object, std::string member) {
  return Expression(MemberAccess{std::move(object), std::move(member)});
}

Expression Expression::aggregation(AggregateFunction function, Expression collection,
                                   std::optional<std::string> field, std::optional<Expression> filter) {
  return Expression(Aggregation{function, std::move(collection), std::move(field), std::move(filter)});
}

Expression Expression::aggregation_comprehension(AggregateFunction function, std::string variable,
                                                 Expression collection, std::optional<WindowSpec> window,
                                                 Expression predicate, Expression projection,
                                                 std::optional<std::string> target_unit) {
  return Expression(AggregationComprehension{function, std::move(variable), std::move(collection),
                                             std::move(window), std::move(predicate), std::move(projection),
                                             std::move(target_unit)});
}

// node_ starts as alternative 0 holding nullptr, so the handle is a valid empty Literal before
// anything else happens. A non-empty source is copied by folding bottom-up with rebuild. The fold
// uses no recursion on depth, and its result is then moved into *this.
Expression::Expression(const Expression& other) : node_(std::in_place_index<0>, nullptr) {
  if (other.is_empty()) {
    // Copy the empty state of the same kind; there is nothing to allocate.
    std::visit([this](const auto& slot) { node_ = std::decay_t<decltype(slot)>(); }, other.node_);
    return;
  }
  *this = fold<Expression>(other, rebuild);
}

Expression& Expression::operator=(const Expression& other) {
  // Copy first, then move-assign. If building the copy throws, *this keeps its old tree.
  if (this != &other) *this = Expression(other);
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  // The old tree goes to a temporary whose destructor tears it down iteratively.
  Expression old(std::move(other));
  // Self-move still works. Moving `other` into `old` leaves *this empty, and the swap then hands
  // the tree back to *this, while `old` dies empty.
  std::swap(node_, old.node_);
  return *this;
}

bool Expression::is_empty() const {
  // The handle is empty when its active pointer is null, whatever kind that pointer belongs to.
  return std::visit([](const auto& slot) { return slot == nullptr; }, node_);
}

// Lets the destructor skip the work list for leaves, for empty handles and for nodes whose
// children have already been detached.
bool Expression::has_child_nodes() const {
  if (is_empty()) return false;
  const size_t slot_count = child_slots(kind()).size();
  for (size_t index = 0; index < slot_count; ++index) {
    // child_at yields a null expression for an absent optional child, such as a GroupBy without a
    // filter.
    const Expression* child = child_at(*this, index).expression;
    if (child != nullptr && !child->is_empty()) return true;
  }
  return false;
}

// Every child moved out is left empty, so when the parent's payload is freed, the child
// destructors return at once. Only non-empty children are pushed, so each node later popped from
// the list has a payload.
void Expression::detach_children(std::vector<Expression>& pending) {
  const size_t slot_count = child_slots(kind()).size();
  for (size_t index = 0; index < slot_count; ++index) {
    Expression* child = mutable_child_at(*this, index);
    if (child != nullptr && !child->is_empty()) pending.push_back(std::move(*child));
  }
}

// Popping from the back takes the last slot first. For a left-deep chain of Binary nodes the list
// never holds more than two entries: the right leaf is popped and dropped, then the left subtree
// is popped and pushes its own pair.
Expression::~Expression() {
  if (!has_child_nodes()) return;
  std::vector<Expression> pending;
  detach_children(pending);
  while (!pending.empty()) {
    Expression next = std::move(pending.back());
    pending.pop_back();
    next.detach_children(pending);
  }  // each `next` dies here without children, so its own destructor does not recurse
}

// The stack holds pairs of nodes in matching positions. The function returns false at the first
// pair that differs. Two empty handles compare equal whatever their kinds, and an empty handle
// never equals a non-empty one.
bool operator==(const Expression& left, const Expression& right) {
  std::vector<std::pair<const Expression*, const Expression*>> pending{{&left, &right}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->is_empty() || b->is_empty()) {
      if (a->is_empty() != b->is_empty()) return false;
      continue;
    }
    if (a->kind() != b->kind() || !same_node_fields(*a, *b)) return false;
    const size_t slot_count = child_slots(a->kind()).size();
    // Children are pushed in reverse slot order, so they are popped, and therefore compared, in
    // slot order.
    for (size_t index = slot_count; index-- > 0;) {
      const Expression* child_a = child_at(*a, index).expression;
      // b's child at this slot is non-null, because same_node_fields already matched the presence
      // of each optional child.
      if (child_a != nullptr) pending.emplace_back(child_a, child_at(*b, index).expression);
    }
  }
  return true;
}

// A literal that is not a boolean, such as the integer 1, gives false for both values of `value`.
bool is_literal_bool(const Expression& expression, bool value) {
  const auto* literal = expression.get_if<Expression::Literal>();
  return literal != nullptr && literal->value.is_boolean() && literal->value.get<bool>() == value;
}

}  // namespace kiv::policy
