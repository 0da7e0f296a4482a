// The static constructors of the Expression class. Each checks only what its
// docstring's argument rules name; names, units and collections are checked, if at all,
// when a policy is evaluated. Constructors that take expressions join their shared parts
// under the new node without copying them, so a tree of any depth is built in linear time.
#include <string>
#include <vector>

#include "bindings/policy_classes.h"
#include "bindings/primitive_access.h"
#include "frame/errors.h"
#include "frame/json_convert.h"
#include "util/decimal.h"
#include "util/timestamp.h"

namespace kiv::python {
namespace {

using policy::Expression;
using policy::SharedExpression;

// A node over shared children: `shell` holds placeholders where `children` go.
PyObject* wrap_node(Expression shell, std::vector<SharedExpression> children) {
  // The new node takes the shared children under the shell, without copying them. This is what
  // keeps building a deep tree linear in its size.
  return wrap(SharedExpression::node(std::move(shell), std::move(children)));
}

// Marks a child slot in a shell. In each constructor below, the children vector lists the children
// in the same order as the placeholders passed to the core constructor.
Expression placeholder() {
  return SharedExpression::placeholder();
}

// Parses the call against `names` (the first `required` of them without default).
template <size_t N>
bool parse_call(const char* function, const char* const (&names)[N], size_t required, PyObject* const* args,
                Py_ssize_t nargs, PyObject* kwnames, PyObject* (&values)[N]) {
  // A Signature is built on each call from the constant name array. Names past required are
  // optional, and their values entries stay nullptr when the caller leaves them out.
  const Signature signature{function, names, required};
  return parse_arguments(signature, args, nargs, kwnames, values);
}

// None or an absent argument leaves out empty and still returns true. Only a value that is neither
// None nor a str fails, with the error set by extract_optional_str. A present value is copied into
// an owned std::string for the tree.
bool extract_optional_text(PyObject* value, const char* name, std::optional<std::string>& out) {
  std::optional<std::string_view> text;
  if (!extract_optional_str(value, name, text)) return false;
  if (text) out = std::string(*text);
  return true;
}

PyObject* literal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"value"};
    PyObject* values[1] = {};
    if (!parse_call("literal", kNames, 1, args, nargs, kwnames, values)) return nullptr;
    // An empty optional means json_from_python_literal has already set the Python error, so
    // nullptr is returned without raising again.
    std::optional<util::Json> value = json_from_python_literal(values[0]);
    if (!value) return nullptr;
    return wrap_expression(Expression::literal(std::move(*value)));
  });
}

// Any string is accepted as a name. Whether it refers to anything is left to evaluation.
PyObject* variable(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name"};
    PyObject* values[1] = {};
    std::string_view name;
    if (!parse_call("variable", kNames, 1, args, nargs, kwnames, values) ||
        !extract_str(values[0], "name", name)) {
      return nullptr;
    }
    return wrap_expression(Expression::variable(std::string(name)));
  });
}

// value is decimal text, not a number: quantity("100", "USD") stores the parsed decimal 100 with
// unit "USD". The unit string is not checked here.
PyObject* quantity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"value", "unit"};
    PyObject* values[2] = {};
    std::string_view text, unit;
    if (!parse_call("quantity", kNames, 2, args, nargs, kwnames, values) ||
        !extract_str(values[0], "value", text) || !extract_str(values[1], "unit", unit)) {
      return nullptr;
    }
    auto decimal = util::Decimal::parse(text);
    // Text that util::Decimal::parse rejects becomes ValueError carrying the parser's message.
    if (!decimal) return raise_value_error("Invalid decimal value: " + decimal.error().message);
    return wrap_expression(Expression::quantity_literal(*decimal, std::string(unit)));
  });
}

PyObject* time(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"timestamp"};
    PyObject* values[1] = {};
    std::string_view timestamp;
    if (!parse_call("time", kNames, 1, args, nargs, kwnames, values) ||
        !extract_str(values[0], "timestamp", timestamp)) {
      return nullptr;
    }
    // The timestamp is parsed only to reject bad text. The literal keeps the caller's exact
    // string, not a re-formatted form of the parsed instant.
    auto parsed = util::Timestamp::parse(timestamp);
    if (!parsed) return raise_value_error("Invalid timestamp: " + parsed.error().message);
    return wrap_expression(Expression::time_literal(std::string(timestamp)));
  });
}

// Both ends must parse as timestamps. They are compared as parsed instants, not as text, and are
// then stored as the caller's original strings.
PyObject* interval(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"start", "end"};
    PyObject* values[2] = {};
    std::string_view start, end;
    if (!parse_call("interval", kNames, 2, args, nargs, kwnames, values) ||
        !extract_str(values[0], "start", start) || !extract_str(values[1], "end", end)) {
      return nullptr;
    }
    auto start_instant = util::Timestamp::parse(start);
    if (!start_instant) return raise_value_error("Invalid start timestamp: " + start_instant.error().message);
    auto end_instant = util::Timestamp::parse(end);
    if (!end_instant) return raise_value_error("Invalid end timestamp: " + end_instant.error().message);
    // Only a start later than the end is rejected, so start equal to end makes a valid zero-length
    // interval.
    if (*start_instant > *end_instant)
      return raise_value_error("Start time must be before or equal to end time");
    return wrap_expression(Expression::interval_literal(std::string(start), std::string(end)));
  });
}

// Arguments are checked in the order op, left, right, so when several are bad the error names the
// first one.
PyObject* binary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"op", "left", "right"};
    PyObject* values[3] = {};
    if (!parse_call("binary", kNames, 3, args, nargs, kwnames, values)) return nullptr;
    policy::BinaryOp op{};
    if (!extract_enum_member(values[0], PolicyEnumClasses::binary_op, "op", op)) return nullptr;
    const SharedExpression* left = extract_expression(values[1], "left");
    if (left == nullptr) return nullptr;
    const SharedExpression* right = extract_expression(values[2], "right");
    if (right == nullptr) return nullptr;
    // The two placeholders take left and right, in that order, from the children list.
    return wrap_node(Expression::binary(op, placeholder(), placeholder()), {*left, *right});
  });
}

// Only the operator must be a UnaryOp member. Which operators suit which operand types is not
// checked here.
PyObject* unary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"op", "operand"};
    PyObject* values[2] = {};
    if (!parse_call("unary", kNames, 2, args, nargs, kwnames, values)) return nullptr;
    policy::UnaryOp op{};
    if (!extract_enum_member(values[0], PolicyEnumClasses::unary_op, "op", op)) return nullptr;
    const SharedExpression* operand = extract_expression(values[1], "operand");
    if (operand == nullptr) return nullptr;
    return wrap_node(Expression::unary(op, placeholder()), {*operand});
  });
}

// The operand is checked before target_type. target_type may be any string and is stored as given.
PyObject* cast(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"operand", "target_type"};
    PyObject* values[2] = {};
    if (!parse_call("cast", kNames, 2, args, nargs, kwnames, values)) return nullptr;
    const SharedExpression* operand = extract_expression(values[0], "operand");
    std::string_view target_type;
    if (operand == nullptr || !extract_str(values[1], "target_type", target_type)) return nullptr;
    return wrap_node(Expression::cast(placeholder(), std::string(target_type)), {*operand});
  });
}

// q must be a Quantifier member and variable any string. collection and condition become the
// node's two children, in that order.
PyObject* quantifier(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"q", "variable", "collection", "condition"};
    PyObject* values[4] = {};
    if (!parse_call("quantifier", kNames, 4, args, nargs, kwnames, values)) return nullptr;
    policy::Quantifier kind{};
    std::string_view variable;
    if (!extract_enum_member(values[0], PolicyEnumClasses::quantifier, "q", kind) ||
        !extract_str(values[1], "variable", variable)) {
      return nullptr;
    }
    const SharedExpression* collection = extract_expression(values[2], "collection");
    if (collection == nullptr) return nullptr;
    const SharedExpression* condition = extract_expression(values[3], "condition");
    if (condition == nullptr) return nullptr;
    return wrap_node(Expression::quantifier(kind, std::string(variable), placeholder(), placeholder()),
                     {*collection, *condition});
  });
}

// Both parts are plain strings, not expressions, so the node has no children and is wrapped
// directly without wrap_node.
PyObject* member_access(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"object", "member"};
    PyObject* values[2] = {};
    std::string_view object, member;
    if (!parse_call("member_access", kNames, 2, args, nargs, kwnames, values) ||
        !extract_str(values[0], "object", object) || !extract_str(values[1], "member", member)) {
      return nullptr;
    }
    return wrap_expression(Expression::member_access(std::string(object), std::string(member)));
  });
}

PyObject* aggregation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"function", "collection", "field", "filter"};
    PyObject* values[4] = {};
    // Only function and collection are required, so field and filter may be omitted or passed as
    // None.
    if (!parse_call("aggregation", kNames, 2, args, nargs, kwnames, values)) return nullptr;
    policy::AggregateFunction function{};
    if (!extract_enum_member(values[0], PolicyEnumClasses::aggregate_function, "function", function))
      return nullptr;
    const SharedExpression* collection = extract_expression(values[1], "collection");
    if (collection == nullptr) return nullptr;
    std::optional<std::string> field;
    if (!extract_optional_text(values[2], "field", field)) return nullptr;
    bool ok = true;
    std::optional<SharedExpression> filter = extract_optional_expression(values[3], "filter", ok);
    if (!ok) return nullptr;
    // The children list holds one or two entries, and the shell gets a filter placeholder only
    // when a filter was given, so the two counts always match. Example: aggregation(function,
    // items) gives children [items] and a shell with no filter slot.
    std::vector<SharedExpression> children{*collection};
    if (filter) children.push_back(std::move(*filter));
    return wrap_node(Expression::aggregation(function, placeholder(), std::move(field),
                                             filter ? std::optional<Expression>(placeholder()) : std::nullopt),
                     std::move(children));
  });
}

// The first five arguments are required; window and target_unit may be omitted or None.
PyObject* aggregation_comprehension(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"function",   "variable", "collection", "predicate",
                                             "projection", "window",   "target_unit"};
    PyObject* values[7] = {};
    if (!parse_call("aggregation_comprehension", kNames, 5, args, nargs, kwnames, values)) return nullptr;
    policy::AggregateFunction function{};
    std::string_view variable;
    if (!extract_enum_member(values[0], PolicyEnumClasses::aggregate_function, "function", function) ||
        !extract_str(values[1], "variable", variable)) {
      return nullptr;
    }
    const SharedExpression* collection = extract_expression(values[2], "collection");
    if (collection == nullptr) return nullptr;
    const SharedExpression* predicate = extract_expression(values[3], "predicate");
    if (predicate == nullptr) return nullptr;
    const SharedExpression* projection = extract_expression(values[4], "projection");
    if (projection == nullptr) return nullptr;
    std::optional<policy::WindowSpec> window;
    // A given window must be a WindowSpec object. Its value is copied into the node, so the node
    // does not hold a reference to the Python object.
    if (values[5] != nullptr && values[5] != Py_None) {
      Wrapped<policy::WindowSpec>* wrapped_window = unwrap_argument<policy::WindowSpec>(values[5], "window");
      if (wrapped_window == nullptr) return nullptr;
      window = wrapped_window->value;
    }
    std::optional<std::string> target_unit;
    if (!extract_optional_text(values[6], "target_unit", target_unit)) return nullptr;
    // The collection, predicate and projection placeholders take the three children in that order.
    // The window and target_unit are stored inline, not as children.
    return wrap_node(Expression::aggregation_comprehension(function, std::string(variable), placeholder(),
                                                           std::move(window), placeholder(), placeholder(),
                                                           std::move(target_unit)),
                     {*collection, *predicate, *projection});
  });
}

// filter is the fifth argument but fills the second child slot, so the children are not built in
// argument order.
PyObject* group_by(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"variable", "collection", "key", "condition", "filter"};
    PyObject* values[5] = {};
    if (!parse_call("group_by", kNames, 4, args, nargs, kwnames, values)) return nullptr;
    std::string_view variable;
    if (!extract_str(values[0], "variable", variable)) return nullptr;
    const SharedExpression* collection = extract_expression(values[1], "collection");
    if (collection == nullptr) return nullptr;
    const SharedExpression* key = extract_expression(values[2], "key");
    if (key == nullptr) return nullptr;
    const SharedExpression* condition = extract_expression(values[3], "condition");
    if (condition == nullptr) return nullptr;
    bool ok = true;
    std::optional<SharedExpression> filter = extract_optional_expression(values[4], "filter", ok);
    if (!ok) return nullptr;
    // Slots in order: collection, filter (when present), key, condition.
    std::vector<SharedExpression> children{*collection};
    if (filter) children.push_back(std::move(*filter));
    children.push_back(*key);
    children.push_back(*condition);
    return wrap_node(Expression::group_by(std::string(variable), placeholder(),
                                          filter ? std::optional<Expression>(placeholder()) : std::nullopt,
                                          placeholder(), placeholder()),
                     std::move(children));
  });
}

// Every builder is a static method that takes positional and keyword arguments through the
// fastcall protocol.
constexpr int kStatic = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Adding an entry here makes it a static constructor of Expression, because
// expression_method_table copies this whole array. No end entry belongs here, since the table is
// finished by the entries appended after it.
const PyMethodDef kBuilderMethods[] = {
    {"literal", fastcall_function(literal), kStatic,
     "literal(value)\n--\n\nCreate a literal expression from a JSON-compatible value."},
    {"variable", fastcall_function(variable), kStatic, "variable(name)\n--\n\nCreate a variable expression."},
    {"quantity", fastcall_function(quantity), kStatic,
     "quantity(value, unit)\n--\n\nCreate a quantity literal expression (e.g., \"100 USD\")."},
    {"time", fastcall_function(time), kStatic,
     "time(timestamp)\n--\n\nCreate a time literal expression (ISO 8601 timestamp)."},
    {"interval", fastcall_function(interval), kStatic,
     "interval(start, end)\n--\n\nCreate an interval literal expression."},
    {"binary", fastcall_function(binary), kStatic,
     "binary(op, left, right)\n--\n\nCreate a binary expression (e.g., left AND right)."},
    {"unary", fastcall_function(unary), kStatic,
     "unary(op, operand)\n--\n\nCreate a unary expression (e.g., NOT x)."},
    {"cast", fastcall_function(cast), kStatic,
     "cast(operand, target_type)\n--\n\nCreate a cast expression (e.g., x as \"Money\")."},
    {"quantifier", fastcall_function(quantifier), kStatic,
     "quantifier(q, variable, collection, condition)\n--\n\n"
     "Create a quantifier expression (ForAll, Exists, ExistsUnique)."},
    {"member_access", fastcall_function(member_access), kStatic,
     "member_access(object, member)\n--\n\nCreate a member access expression (e.g., user.name)."},
    {"aggregation", fastcall_function(aggregation), kStatic,
     "aggregation(function, collection, field=None, filter=None)\n--\n\n"
     "Create an aggregation expression (e.g., COUNT(items))."},
    {"aggregation_comprehension", fastcall_function(aggregation_comprehension), kStatic,
     "aggregation_comprehension(function, variable, collection, predicate, projection, window=None, "
     "target_unit=None)\n--\n\nCreate an aggregation comprehension expression."},
    {"group_by", fastcall_function(group_by), kStatic,
     "group_by(variable, collection, key, condition, filter=None)\n--\n\nCreate a group-by expression."},
};

}  // namespace

// The span's length comes from the array itself, so it covers every constructor listed in
// kBuilderMethods.
std::span<const PyMethodDef> expression_builder_methods() {
  return kBuilderMethods;
}

}  // namespace kiv::python
