// The enumeration classes of policies and expressions: Severity, UnaryOp, Quantifier,
// BinaryOp and AggregateFunction, members in the core's declaration order.
#include "bindings/policy_classes.h"
#include "bindings/registrations.h"
#include "frame/enum_class.h"

namespace kiv::python {
namespace {

constexpr const char* kSeverityMembers[] = {"Error", "Warning", "Info"};
constexpr const char* kUnaryOpMembers[] = {"Not", "Negate"};
constexpr const char* kQuantifierMembers[] = {"ForAll", "Exists", "ExistsUnique"};
constexpr const char* kBinaryOpMembers[] = {"And",
                                            "Or",
                                            "Equal",
                                            "NotEqual",
                                            "GreaterThan",
                                            "LessThan",
                                            "GreaterThanOrEqual",
                                            "LessThanOrEqual",
                                            "Plus",
                                            "Minus",
                                            "Multiply",
                                            "Divide",
                                            "Contains",
                                            "StartsWith",
                                            "EndsWith",
                                            "Matches",
                                            "HasRole",
                                            "Before",
                                            "After",
                                            "During"};
constexpr const char* kAggregateFunctionMembers[] = {"Count", "Sum", "Min", "Max", "Avg"};

PyObject* create_enum(PyObject* module, PyTypeObject*& slot, const char* qualified_name, const char* doc,
                      std::span<const char* const> members) {
  PyTypeObject* type = create_enum_class(module, EnumSpec{qualified_name, doc, members});
  slot = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace

PyObject* create_severity_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::severity, "kiv_dsl.Severity",
                     "Severity level for policy violations", kSeverityMembers);
}

PyObject* create_unary_op_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::unary_op, "kiv_dsl.UnaryOp", nullptr, kUnaryOpMembers);
}

PyObject* create_quantifier_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::quantifier, "kiv_dsl.Quantifier", nullptr,
                     kQuantifierMembers);
}

PyObject* create_binary_op_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::binary_op, "kiv_dsl.BinaryOp", nullptr, kBinaryOpMembers);
}

PyObject* create_aggregate_function_class(PyObject* module) {
  return create_enum(module, PolicyEnumClasses::aggregate_function, "kiv_dsl.AggregateFunction", nullptr,
                     kAggregateFunctionMembers);
}

}  // namespace kiv::python
