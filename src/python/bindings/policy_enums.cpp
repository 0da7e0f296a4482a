// The enumeration classes of policies and expressions: Severity, UnaryOp, Quantifier,
// BinaryOp and AggregateFunction, members in the core's declaration order.
#include "bindings/policy_classes.h"
#include "bindings/registrations.h"
#include "frame/enum_class.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/operators.h"

namespace kiv::python {
namespace {

// Builds one enumeration class from the core's name array and stores it in the given
// PolicyEnumClasses field. extract_enum_member checks arguments against that field, so until the
// matching create function has run the field is null and every member argument is rejected.
// Members are listed in the array's order, so ordinal i becomes the core value
// static_cast<Enum>(i).
PyObject* create_enum(PyObject* module, PyTypeObject*& slot, const char* qualified_name, const char* doc,
                      std::span<const std::string_view> members) {
  PyTypeObject* type = create_enum_class(module, EnumClassDefinition{qualified_name, doc, members});
  slot = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace

// Only Severity carries a class docstring; the other four pass nullptr.
PyObject* create_severity_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::severity, "kiv_dsl.Severity",
                     "Severity level for policy violations", policy::kSeverityNames);
}

PyObject* create_unary_op_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::unary_op, "kiv_dsl.UnaryOp", nullptr, policy::kUnaryOpNames);
}

PyObject* create_quantifier_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::quantifier, "kiv_dsl.Quantifier", nullptr,
                     policy::kQuantifierNames);
}

PyObject* create_binary_op_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::binary_op, "kiv_dsl.BinaryOp", nullptr,
                     policy::kBinaryOpNames);
}

PyObject* create_aggregate_function_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::aggregate_function, "kiv_dsl.AggregateFunction", nullptr,
                     policy::kAggregateFunctionNames);
}

}  // namespace kiv::python
