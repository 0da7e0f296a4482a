// The expression tree of policies, metrics and instance fields.
//
// `Expression` is a closed union of thirteen node kinds. Each node is one heap block
// holding exactly its own fields (`Expression::Binary` holds its operator and its two
// children by value), so building a node costs one allocation and an `Expression` handle
// is two words. Children are owned exclusively: the tree is never a graph, copying is
// deep, and moving is cheap.
//
// Trees may be arbitrarily deep (expanding a quantifier over a million items yields a
// left-deep chain a million nodes long), so nothing here recurses on depth: copying,
// comparing and destroying walk the tree with explicit stacks. Code that walks a tree
// should use the helpers of policy/expression_walk.h for the same reason.
//
// A moved-from `Expression` is empty: it may only be destroyed or assigned to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "policy/operators.h"
#include "policy/window_spec.h"
#include "util/decimal.h"
#include "util/json.h"

namespace kiv::policy {

// Node kinds in declaration order; the ordinal is the kind's index in hashing and tables.
enum class ExpressionKind : uint8_t {
  Literal,
  QuantityLiteral,
  TimeLiteral,
  IntervalLiteral,
  Variable,
  GroupBy,
  Binary,
  Unary,
  Cast,
  Quantifier,
  MemberAccess,
  Aggregation,
  AggregationComprehension,
};

inline constexpr size_t kExpressionKindCount = 13;

// The kind's name, which is also its JSON spelling ("Literal", "GroupBy", ...).
std::string_view name_of(ExpressionKind kind);
std::span<const std::string_view> expression_kind_names();

namespace expression_detail {

// Position of `std::unique_ptr<Node>` among the alternatives of `Storage`, or the number of
// alternatives when `Node` is not a payload type.
template <class Node, class Storage>
struct StorageIndex;

template <class Node, class... Slots>
struct StorageIndex<Node, std::variant<Slots...>> {
  static constexpr size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<std::unique_ptr<Node>, Slots>...};
    for (size_t index = 0; index < sizeof...(Slots); ++index) {
      if (matches[index]) return index;
    }
    return sizeof...(Slots);
  }();
};

}  // namespace expression_detail

class Expression {
 public:
  // Node payloads, defined below the class. Field order is the declaration order of the
  // JSON forms.
  struct Literal;
  struct QuantityLiteral;
  struct TimeLiteral;
  struct IntervalLiteral;
  struct Variable;
  struct GroupBy;
  struct Binary;
  struct Unary;
  struct Cast;
  struct Quantifier;
  struct MemberAccess;
  struct Aggregation;
  struct AggregationComprehension;

 private:
  using Storage =
      std::variant<std::unique_ptr<Literal>, std::unique_ptr<QuantityLiteral>, std::unique_ptr<TimeLiteral>,
                   std::unique_ptr<IntervalLiteral>, std::unique_ptr<Variable>, std::unique_ptr<GroupBy>,
                   std::unique_ptr<Binary>, std::unique_ptr<Unary>, std::unique_ptr<Cast>,
                   std::unique_ptr<Quantifier>, std::unique_ptr<MemberAccess>, std::unique_ptr<Aggregation>,
                   std::unique_ptr<AggregationComprehension>>;

  template <class Node>
  static constexpr size_t kStorageIndex = expression_detail::StorageIndex<Node, Storage>::value;

 public:
  // Whether `Node` is one of the payload types above.
  template <class Node>
  static constexpr bool kIsNode = kStorageIndex<Node> < kExpressionKindCount;

  // One constructor per kind, taking exactly the node's fields. None validates anything.
  static Expression literal(util::Json value);
  static Expression quantity_literal(util::Decimal value, std::string unit);
  static Expression time_literal(std::string timestamp);
  static Expression interval_literal(std::string start, std::string end);
  static Expression variable(std::string name);
  static Expression group_by(std::string variable, Expression collection, std::optional<Expression> filter,
                             Expression key, Expression condition);
  static Expression binary(BinaryOp op, Expression left, Expression right);
  static Expression unary(UnaryOp op, Expression operand);
  static Expression cast(Expression operand, std::string target_type);
  static Expression quantifier(policy::Quantifier quantifier, std::string variable, Expression collection,
                               Expression condition);
  static Expression member_access(std::string object, std::string member);
  static Expression aggregation(AggregateFunction function, Expression collection,
                                std::optional<std::string> field, std::optional<Expression> filter);
  static Expression aggregation_comprehension(AggregateFunction function, std::string variable,
                                              Expression collection, std::optional<WindowSpec> window,
                                              Expression predicate, Expression projection,
                                              std::optional<std::string> target_unit);

  // From a payload, for code that rebuilds nodes field by field.
  template <class Node>
  requires kIsNode<Node>
  explicit Expression(Node node)
      : node_(std::in_place_index<kStorageIndex<Node>>, std::make_unique<Node>(std::move(node))) {}

  Expression(const Expression& other);
  Expression(Expression&& other) noexcept = default;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  ExpressionKind kind() const { return static_cast<ExpressionKind>(node_.index()); }
  // True only for a moved-from handle.
  bool is_empty() const;

  template <class Node>
  bool is() const {
    return std::holds_alternative<std::unique_ptr<Node>>(node_);
  }
  template <class Node>
  const Node* get_if() const {
    const auto* slot = std::get_if<std::unique_ptr<Node>>(&node_);
    return slot != nullptr ? slot->get() : nullptr;
  }
  template <class Node>
  Node* get_if() {
    auto* slot = std::get_if<std::unique_ptr<Node>>(&node_);
    return slot != nullptr ? slot->get() : nullptr;
  }
  // The payload; the kind must match.
  template <class Node>
  const Node& as() const {
    return *std::get<std::unique_ptr<Node>>(node_);
  }
  template <class Node>
  Node& as() {
    return *std::get<std::unique_ptr<Node>>(node_);
  }

  // Calls `visitor` with the payload (`const Expression::Binary&`, ...). Every overload
  // must return the same type.
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return std::visit([&](const auto& node) -> decltype(auto) { return visitor(std::as_const(*node)); },
                      node_);
  }
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) {
    return std::visit([&](auto& node) -> decltype(auto) { return visitor(*node); }, node_);
  }

  // Structural equality: every field compared; literal values as JSON values (the
  // integer 1 and the double 1.0 differ), decimals by value (1.0 equals 1.00).
  friend bool operator==(const Expression& left, const Expression& right);

 private:
  // The destructor tears trees down without recursion: it moves every non-empty child
  // into a work list, so each node dies with no children left to destroy.
  bool has_child_nodes() const;
  void detach_children(std::vector<Expression>& pending);

  Storage node_;
};

struct Expression::Literal {
  util::Json value;
};

struct Expression::QuantityLiteral {
  util::Decimal value;
  std::string unit;
};

// An RFC 3339 timestamp as written; not checked when the node is built.
struct Expression::TimeLiteral {
  std::string timestamp;
};

struct Expression::IntervalLiteral {
  std::string start;
  std::string end;
};

// A name, which may contain dots (f.quantity).
struct Expression::Variable {
  std::string name;
};

struct Expression::GroupBy {
  std::string variable;
  Expression collection;
  std::optional<Expression> filter;
  Expression key;
  Expression condition;
};

struct Expression::Binary {
  BinaryOp op;
  Expression left;
  Expression right;
};

struct Expression::Unary {
  UnaryOp op;
  Expression operand;
};

// `target_type` is a unit symbol.
struct Expression::Cast {
  Expression operand;
  std::string target_type;
};

struct Expression::Quantifier {
  policy::Quantifier quantifier;
  std::string variable;
  Expression collection;
  Expression condition;
};

struct Expression::MemberAccess {
  std::string object;
  std::string member;
};

struct Expression::Aggregation {
  AggregateFunction function;
  Expression collection;
  std::optional<std::string> field;
  std::optional<Expression> filter;
};

struct Expression::AggregationComprehension {
  AggregateFunction function;
  std::string variable;
  Expression collection;
  std::optional<WindowSpec> window;
  Expression predicate;
  Expression projection;
  std::optional<std::string> target_unit;
};

// Whether `expression` is a `Literal` holding exactly the JSON boolean `value`.
bool is_literal_bool(const Expression& expression, bool value);

}  // namespace kiv::policy
