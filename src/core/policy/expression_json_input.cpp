// Reading the JSON input form of expressions: the externally tagged kinds and their
// payloads. Recursion follows the nesting of the input, which is bounded by
// kJsonMaxDepth containers.
#include "policy/expression_json_input.h"

#include <optional>
#include <string>
#include <utility>

#include "policy/json_input_reading.h"

namespace kiv::policy {
namespace json_input {
namespace {

using util::Json;
using E = Expression;

// The literal payload is stored whole as generic JSON, so its own nesting is checked here against
// the containers still allowed below `depth`. The comparison keeps the unsigned subtraction from
// wrapping: once depth has reached util::kJsonMaxDepth, room is 0.
Result<Expression> read_literal(const Json& payload, size_t depth) {
  const size_t room = depth < util::kJsonMaxDepth ? util::kJsonMaxDepth - depth : 0;
  if (nests_deeper_than(payload, room)) {
    return fail(recursion_limit_exceeded());
  }
  return E::literal(payload);
}

// The index the read_struct callback receives is a position in this array, so the order of the
// entries must match the cases of the lambda. A second member of true marks a field that may be
// absent, as "filter" is below.
constexpr std::array<FieldDescriptor, 2> kQuantityFields = {{{"value"}, {"unit"}}};

Result<Expression> read_quantity_literal(const Json& payload, size_t depth) {
  util::Decimal value;
  std::string unit;
  // The third callback argument is the depth for nested expressions; a record whose fields are all
  // scalars ignores it.
  auto status = read_struct(payload, depth, "struct variant Expression::QuantityLiteral", kQuantityFields,
                            [&](size_t field, const Json& json, size_t) -> Status {
                              if (field == 0) return assign(value, read_decimal(json));
                              return assign(unit, read_string(json));
                            });
  // On failure the error is passed through unchanged, so no half-read quantity is ever built.
  if (!status) return std::unexpected(std::move(status.error()));
  // `value` is a required field. A successful read_struct is taken to mean it was assigned,
  // because no check follows.
  return E::quantity_literal(value, std::move(unit));
}

constexpr std::array<FieldDescriptor, 2> kIntervalFields = {{{"start"}, {"end"}}};

Result<Expression> read_interval_literal(const Json& payload, size_t depth) {
  std::string start;
  std::string end;
  auto status = read_struct(payload, depth, "struct variant Expression::IntervalLiteral", kIntervalFields,
                            [&](size_t field, const Json& json, size_t) -> Status {
                              // The conditional yields a reference to one of the two strings, so a
                              // single assign serves both fields.
                              return assign(field == 0 ? start : end, read_string(json));
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::interval_literal(std::move(start), std::move(end));
}

constexpr std::array<FieldDescriptor, 5> kGroupByFields = {
    {{"variable"}, {"collection"}, {"filter", true}, {"key"}, {"condition"}}};

// Only "filter" is optional here. The other expression fields are held in std::optional only
// because an Expression is built from its payload, and they are dereferenced below on the rule
// that read_struct fails when a required field is missing.
Result<Expression> read_group_by(const Json& payload, size_t depth) {
  std::string variable;
  std::optional<Expression> collection;
  std::optional<Expression> filter;
  std::optional<Expression> key;
  std::optional<Expression> condition;
  auto status = read_struct(payload, depth, "struct variant Expression::GroupBy", kGroupByFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              switch (field) {
                                case 0:
                                  return assign(variable, read_string(json));
                                case 1:
                                  return assign(collection, read_expression(json, inner));
                                case 2:
                                  return assign(filter, read_expression(json, inner));
                                case 3:
                                  return assign(key, read_expression(json, inner));
                                default:
                                  return assign(condition, read_expression(json, inner));
                              }
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  // Dereferencing collection, key and condition relies on that rule. The optional filter is passed
  // on as it is, so an absent filter stays nullopt.
  return E::group_by(std::move(variable), std::move(*collection), std::move(filter), std::move(*key),
                     std::move(*condition));
}

constexpr std::array<FieldDescriptor, 3> kBinaryFields = {{{"op"}, {"left"}, {"right"}}};

Result<Expression> read_binary(const Json& payload, size_t depth) {
  // The initial value is only a placeholder. "op" is a required field, so a successful read always
  // replaces it.
  BinaryOp op = BinaryOp::And;
  std::optional<Expression> left;
  std::optional<Expression> right;
  auto status = read_struct(payload, depth, "struct variant Expression::Binary", kBinaryFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              switch (field) {
                                case 0:
                                  // The operator name is looked up in kBinaryOpNames. A name not
                                  // in the table fails the whole record through assign.
                                  return assign(op, read_enum<BinaryOp>(json, kBinaryOpNames));
                                case 1:
                                  return assign(left, read_expression(json, inner));
                                default:
                                  return assign(right, read_expression(json, inner));
                              }
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  // Both operands are required, so after a successful read left and right each hold a value.
  return E::binary(op, std::move(*left), std::move(*right));
}

constexpr std::array<FieldDescriptor, 2> kUnaryFields = {{{"op"}, {"operand"}}};

Result<Expression> read_unary(const Json& payload, size_t depth) {
  UnaryOp op = UnaryOp::Not;
  std::optional<Expression> operand;
  auto status = read_struct(payload, depth, "struct variant Expression::Unary", kUnaryFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              // Field 0 is "op" and any other index is "operand", following
                              // kUnaryFields.
                              if (field == 0) return assign(op, read_enum<UnaryOp>(json, kUnaryOpNames));
                              return assign(operand, read_expression(json, inner));
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::unary(op, std::move(*operand));
}

constexpr std::array<FieldDescriptor, 2> kCastFields = {{{"operand"}, {"target_type"}}};

Result<Expression> read_cast(const Json& payload, size_t depth) {
  std::optional<Expression> operand;
  std::string target_type;
  auto status = read_struct(payload, depth, "struct variant Expression::Cast", kCastFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              // The fields are read in the order operand, then target_type. This
                              // matches the tagged writer, which emits target_type after the
                              // operand child.
                              if (field == 0) return assign(operand, read_expression(json, inner));
                              return assign(target_type, read_string(json));
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::cast(std::move(*operand), std::move(target_type));
}

constexpr std::array<FieldDescriptor, 4> kQuantifierFields = {
    {{"quantifier"}, {"variable"}, {"collection"}, {"condition"}}};

Result<Expression> read_quantifier(const Json& payload, size_t depth) {
  // The quantifier placeholder, like op in read_binary, is always replaced on success because the
  // field is required.
  Quantifier quantifier = Quantifier::ForAll;
  std::string variable;
  std::optional<Expression> collection;
  std::optional<Expression> condition;
  auto status = read_struct(payload, depth, "struct variant Expression::Quantifier", kQuantifierFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              switch (field) {
                                case 0:
                                  return assign(quantifier, read_enum<Quantifier>(json, kQuantifierNames));
                                case 1:
                                  return assign(variable, read_string(json));
                                case 2:
                                  return assign(collection, read_expression(json, inner));
                                default:
                                  return assign(condition, read_expression(json, inner));
                              }
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::quantifier(quantifier, std::move(variable), std::move(*collection), std::move(*condition));
}

constexpr std::array<FieldDescriptor, 2> kMemberAccessFields = {{{"object"}, {"member"}}};

Result<Expression> read_member_access(const Json& payload, size_t depth) {
  std::string object;
  std::string member;
  auto status = read_struct(payload, depth, "struct variant Expression::MemberAccess", kMemberAccessFields,
                            [&](size_t field, const Json& json, size_t) -> Status {
                              // Both members are plain names rather than subexpressions, so a
                              // member access never adds nesting beyond its own record.
                              return assign(field == 0 ? object : member, read_string(json));
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::member_access(std::move(object), std::move(member));
}

constexpr std::array<FieldDescriptor, 4> kAggregationFields = {
    {{"function"}, {"collection"}, {"field", true}, {"filter", true}}};

Result<Expression> read_aggregation(const Json& payload, size_t depth) {
  AggregateFunction function = AggregateFunction::Count;
  std::optional<Expression> collection;
  // "field" is an optional string rather than an expression. It stays nullopt when the key is
  // absent, and E::aggregation receives it as it is.
  std::optional<std::string> field_name;
  std::optional<Expression> filter;
  auto status =
      read_struct(payload, depth, "struct variant Expression::Aggregation", kAggregationFields,
                  [&](size_t field, const Json& json, size_t inner) -> Status {
                    switch (field) {
                      case 0:
                        return assign(function, read_enum<AggregateFunction>(json, kAggregateFunctionNames));
                      case 1:
                        return assign(collection, read_expression(json, inner));
                      case 2:
                        return assign(field_name, read_string(json));
                      default:
                        // The default case is index 3, "filter", the last entry of
                        // kAggregationFields.
                        return assign(filter, read_expression(json, inner));
                    }
                  });
  if (!status) return std::unexpected(std::move(status.error()));
  return E::aggregation(function, std::move(*collection), std::move(field_name), std::move(filter));
}

constexpr std::array<FieldDescriptor, 2> kWindowFields = {{{"duration"}, {"unit"}}};

// A window is a nested record read through the same read_struct, so its object counts toward the
// nesting limit at the depth the comprehension hands it.
Result<WindowSpec> read_window(const Json& value, size_t depth) {
  WindowSpec window;
  auto status = read_struct(value, depth, "struct WindowSpec", kWindowFields,
                            [&](size_t field, const Json& json, size_t) -> Status {
                              if (field == 0)
                                return assign(window.duration, read_integer<uint64_t>(json, "u64"));
                              return assign(window.unit, read_string(json));
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return window;
}

// Seven fields, of which "window" and "target_unit" are the only optional ones. The lambda's cases
// 0 to 6 follow this order.
constexpr std::array<FieldDescriptor, 7> kComprehensionFields = {{{"function"},
                                                                  {"variable"},
                                                                  {"collection"},
                                                                  {"window", true},
                                                                  {"predicate"},
                                                                  {"projection"},
                                                                  {"target_unit", true}}};

Result<Expression> read_aggregation_comprehension(const Json& payload, size_t depth) {
  AggregateFunction function = AggregateFunction::Count;
  std::string variable;
  std::optional<Expression> collection;
  std::optional<WindowSpec> window;
  std::optional<Expression> predicate;
  std::optional<Expression> projection;
  std::optional<std::string> target_unit;
  auto status =
      read_struct(payload, depth, "struct variant Expression::AggregationComprehension", kComprehensionFields,
                  [&](size_t field, const Json& json, size_t inner) -> Status {
                    switch (field) {
                      case 0:
                        return assign(function, read_enum<AggregateFunction>(json, kAggregateFunctionNames));
                      case 1:
                        return assign(variable, read_string(json));
                      case 2:
                        return assign(collection, read_expression(json, inner));
                      case 3:
                        // The window is the one field read by a helper that returns a WindowSpec
                        // rather than an Expression, and it is passed the inner depth.
                        return assign(window, read_window(json, inner));
                      case 4:
                        return assign(predicate, read_expression(json, inner));
                      case 5:
                        return assign(projection, read_expression(json, inner));
                      default:
                        return assign(target_unit, read_string(json));
                    }
                  });
  if (!status) return std::unexpected(std::move(status.error()));
  // The window and target_unit optionals are passed on unchanged. The required collection,
  // predicate and projection are dereferenced.
  return E::aggregation_comprehension(function, std::move(variable), std::move(*collection),
                                      std::move(window), std::move(*predicate), std::move(*projection),
                                      std::move(target_unit));
}

// Kinds whose payload is a single value rather than a record.
bool is_newtype_kind(ExpressionKind kind) {
  // The answer is used only to word the error for a kind written as a bare string.
  return kind == ExpressionKind::Literal || kind == ExpressionKind::TimeLiteral ||
         kind == ExpressionKind::Variable;
}

// The payload of kind `kind`, standing inside `depth` containers.
Result<Expression> read_payload(ExpressionKind kind, const Json& payload, size_t depth) {
  // `depth` counts the containers around the payload. Record kinds hand it to read_struct, while
  // the string payloads of TimeLiteral and Variable need no depth.
  switch (kind) {
    case ExpressionKind::Literal:
      return read_literal(payload, depth);
    case ExpressionKind::QuantityLiteral:
      return read_quantity_literal(payload, depth);
    case ExpressionKind::TimeLiteral: {
      auto timestamp = read_string(payload);
      if (!timestamp) return std::unexpected(std::move(timestamp.error()));
      return E::time_literal(std::move(*timestamp));
    }
    case ExpressionKind::IntervalLiteral:
      return read_interval_literal(payload, depth);
    case ExpressionKind::Variable: {
      auto name = read_string(payload);
      if (!name) return std::unexpected(std::move(name.error()));
      return E::variable(std::move(*name));
    }
    case ExpressionKind::GroupBy:
      return read_group_by(payload, depth);
    case ExpressionKind::Binary:
      return read_binary(payload, depth);
    case ExpressionKind::Unary:
      return read_unary(payload, depth);
    case ExpressionKind::Cast:
      return read_cast(payload, depth);
    case ExpressionKind::Quantifier:
      return read_quantifier(payload, depth);
    case ExpressionKind::MemberAccess:
      return read_member_access(payload, depth);
    case ExpressionKind::Aggregation:
      return read_aggregation(payload, depth);
    case ExpressionKind::AggregationComprehension:
      return read_aggregation_comprehension(payload, depth);
  }
  // Kinds reach this point only from read_kind_name, which casts a position in
  // expression_kind_names() to the enum. That list must therefore follow the enumerators' order
  // for every case above to be covered.
  std::unreachable();
}

// The search is a linear, exact comparison over every kind name. With no match, the error carries
// the name together with the full list of names.
Result<ExpressionKind> read_kind_name(std::string_view name) {
  const auto names = expression_kind_names();
  for (size_t index = 0; index < names.size(); ++index) {
    if (names[index] == name) return static_cast<ExpressionKind>(index);
  }
  return fail(unknown_variant(name, names));
}

}  // namespace

Result<Expression> read_expression(const Json& value, size_t depth) {
  // A string is tested first so that a kind name written without a payload gets a more precise
  // error than a general type mismatch.
  if (value.is_string()) {
    // A bare kind name: every kind carries data, so this is never an expression.
    auto kind = read_kind_name(value.get_ref<const std::string&>());
    if (!kind) return std::unexpected(std::move(kind.error()));
    // An unknown name has already failed above with the unknown-kind error. A known name fails
    // here with the form the kind expects, for example "newtype variant" for {"Variable": ...}
    // written as "Variable".
    return fail(bare_variant_name(is_newtype_kind(*kind) ? "newtype variant" : "struct variant"));
  }
  if (!value.is_object()) return fail(invalid_type(value, "enum Expression"));
  // The tagging object is checked against the nesting limit before its keys are looked at, so an
  // over-deep input fails on depth even when it is also malformed.
  if (auto entered = enter_container(depth); !entered) return std::unexpected(std::move(entered.error()));
  // Exactly one key is required: both an empty object and an object with two kinds fail here.
  if (value.size() != 1) return fail(not_single_key_map());
  const auto member = value.begin();
  auto kind = read_kind_name(member.key());
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The payload stands one container deeper than the tagging object. For {"Binary": {...}} read at
  // depth 0, the record is read at depth 1.
  return read_payload(*kind, member.value(), depth + 1);
}

}  // namespace json_input

std::expected<Expression, PolicyJsonError> expression_from_json(const util::Json& value) {
  // Starting at 0 counts the nesting limit from the value handed in, as the header states.
  return json_input::read_expression(value, 0);
}

}  // namespace kiv::policy
