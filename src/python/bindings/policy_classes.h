// Shared pieces of the policy and expression classes: the enumeration classes made by
// policy_enums.cpp, and reading their members and expressions from arguments.
#pragma once

#include <optional>
#include <span>

#include "frame/args.h"
#include "frame/enum_class.h"
#include "frame/py_ref.h"
#include "frame/wrapped.h"
#include "policy/expression.h"
#include "policy/shared_expression.h"

namespace kiv::python {

struct PolicyEnumClasses {
  static inline PyTypeObject* severity = nullptr;
  static inline PyTypeObject* unary_op = nullptr;
  static inline PyTypeObject* quantifier = nullptr;
  static inline PyTypeObject* binary_op = nullptr;
  static inline PyTypeObject* aggregate_function = nullptr;
};

// The member of `type` given as argument `name`, as the core enumeration; TypeError
// "argument '{name}': expected {Class}, got {type}" otherwise.
template <class Enum>
bool extract_enum_member(PyObject* value, PyTypeObject* type, const char* name, Enum& out) {
  std::optional<size_t> ordinal = type != nullptr ? enum_ordinal(value, type) : std::nullopt;
  if (!ordinal) {
    raise_argument_type_error(name, type != nullptr ? short_type_name(type) : "enumeration member", value);
    return false;
  }
  out = static_cast<Enum>(*ordinal);
  return true;
}

// The expression of an Expression argument (borrowed from the object). Expression objects
// hold shared, immutable parts, so a new tree can take them in without copying them.
inline const policy::SharedExpression* extract_expression(PyObject* value, const char* name) {
  Wrapped<policy::SharedExpression>* wrapped = unwrap_argument<policy::SharedExpression>(value, name);
  return wrapped != nullptr ? &wrapped->value : nullptr;
}

// None or absent gives an empty optional; `ok` is false with the error set otherwise.
inline std::optional<policy::SharedExpression> extract_optional_expression(PyObject* value, const char* name,
                                                                           bool& ok) {
  ok = true;
  if (value == nullptr || value == Py_None) return std::nullopt;
  const policy::SharedExpression* expression = extract_expression(value, name);
  if (expression == nullptr) {
    ok = false;
    return std::nullopt;
  }
  return *expression;
}

// A new Expression object holding `tree`.
inline PyObject* wrap_expression(policy::Expression tree) {
  return wrap(policy::SharedExpression(std::move(tree)));
}

// The static constructors of the Expression class (literal ... group_by), in the order
// of its method table; defined in policy_expression_builders.cpp.
std::span<const PyMethodDef> expression_builder_methods();

}  // namespace kiv::python
