// The results of policy evaluation: Violation and EvaluationResult. Both are read-only
// and made only by Graph.evaluate_policy.
#include <fmt/format.h>

#include "bindings/policy_classes.h"
#include "bindings/primitive_access.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "policy/evaluation/evaluate_policy.h"

namespace kiv::python {
namespace {

using policy::EvaluationResult;
using policy::Violation;

// Gives a view of the Violation stored inside a wrapped Python object; the reference is only valid
// while `self` is alive, so each getter uses it within a single call.
const Violation& violation_of(PyObject* self) {
  return as_wrapped<Violation>(self)->value;
}

// The EvaluationResult counterpart of violation_of, with the same lifetime rule for the returned
// reference.
const EvaluationResult& result_of(PyObject* self) {
  return as_wrapped<EvaluationResult>(self)->value;
}

// ---- Violation ----

PyObject* violation_name(PyObject* self, void*) {
  // Each access builds a new Python str from the stored name.
  return guarded([&] { return to_python_str(violation_of(self).name); });
}

PyObject* violation_message(PyObject* self, void*) {
  return guarded([&] { return to_python_str(violation_of(self).message); });
}

PyObject* violation_severity(PyObject* self, void*) {
  return guarded([&] {
    // The Python severity member is looked up by the numeric value of the C++ enumerator, so
    // members of PolicyEnumClasses::severity are addressed by that number.
    return enum_member(PolicyEnumClasses::severity, static_cast<size_t>(violation_of(self).severity));
  });
}

PyObject* violation_repr(PyObject* self) {
  // The severity text comes from policy::name_of, not from the Python enum. Name and message are
  // placed between single quotes as they are, so a quote inside them shows up unchanged in the
  // repr.
  return guarded([&] {
    const Violation& violation = violation_of(self);
    return to_python_str(fmt::format("Violation(name='{}', message='{}', severity='{}')", violation.name,
                                     violation.message, policy::name_of(violation.severity)));
  });
}

// Every entry has a null setter, so assigning any of these attributes from Python raises
// AttributeError. The all-null entry ends the table.
PyGetSetDef violation_getters[] = {
    {"name", violation_name, nullptr, nullptr, nullptr},
    {"message", violation_message, nullptr, nullptr, nullptr},
    {"severity", violation_severity, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With no Py_tp_new slot and Py_TPFLAGS_DISALLOW_INSTANTIATION, calling Violation() from Python
// fails. Objects of this type are made here by wrap in result_violations.
PyType_Slot violation_slots[] = {
    {Py_tp_doc, const_cast<char*>("A policy violation")},
    {Py_tp_getset, violation_getters},
    {Py_tp_methods, travel_methods<Violation>},
    {Py_tp_repr, reinterpret_cast<void*>(violation_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Violation>)},
    {0, nullptr},
};

// The basic size is Wrapped<Violation>, so the C++ value is held inside the Python object itself,
// and wrapped_dealloc<Violation> is the paired dealloc slot.
PyType_Spec violation_spec = {"kiv_dsl.Violation", sizeof(Wrapped<Violation>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, violation_slots};

// ---- EvaluationResult ----

PyObject* result_is_satisfied(PyObject* self, void*) {
  // A plain bool. Its docstring says it is false when the outcome is unknown, so only
  // is_satisfied_tristate can tell "unknown" apart from "not satisfied".
  return guarded([&] { return to_python_bool(result_of(self).is_satisfied); });
}

PyObject* result_is_satisfied_tristate(PyObject* self, void*) {
  // The explicit PyObject* return type lets the Py_RETURN_NONE branch and the bool branch share
  // one lambda type.
  return guarded([&]() -> PyObject* {
    const std::optional<bool>& tristate = result_of(self).is_satisfied_tristate;
    // An empty optional means the outcome is unknown and maps to None.
    if (!tristate) Py_RETURN_NONE;
    return to_python_bool(*tristate);
  });
}

PyObject* result_violations(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const std::vector<Violation>& violations = result_of(self).violations;
    // A new list and new Violation wrappers are built on every access. Two reads never return the
    // same list, and changing the list does not change the result.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(violations.size())));
    if (!list) return nullptr;
    for (size_t index = 0; index < violations.size(); ++index) {
      PyObject* item = wrap(violations[index]);
      // If wrapping fails, returning lets PyRef drop the partly filled list. Slots that were never
      // set are still NULL, which a list's dealloc accepts.
      if (item == nullptr) return nullptr;
      // PyList_SET_ITEM steals the reference to item, so no decref follows. It is only valid on
      // this fresh list, whose slots are still empty.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(index), item);
    }
    return list.release();
  });
}

PyObject* result_repr(PyObject* self) {
  return guarded([&] {
    const EvaluationResult& result = result_of(self);
    std::string tristate = "None";
    // For example, an unknown outcome with two violations renders as
    // "EvaluationResult(is_satisfied=false, is_satisfied_tristate=None, violations=2)". Only the
    // count of violations is shown.
    if (result.is_satisfied_tristate) tristate = *result.is_satisfied_tristate ? "Some(true)" : "Some(false)";
    return to_python_str(
        fmt::format("EvaluationResult(is_satisfied={}, is_satisfied_tristate={}, violations={})",
                    result.is_satisfied ? "true" : "false", tristate, result.violations.size()));
  });
}

// As with Violation, there are no setters. The docstring strings are what Python's help() shows
// for each attribute.
PyGetSetDef result_getters[] = {
    {"is_satisfied", result_is_satisfied, nullptr,
     "Backwards compatible boolean: false if evaluation is unknown (NULL)", nullptr},
    {"is_satisfied_tristate", result_is_satisfied_tristate, nullptr,
     "Tri-state evaluation result: True, False, or None (NULL)", nullptr},
    {"violations", result_violations, nullptr, "List of violations", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot result_slots[] = {
    {Py_tp_doc, const_cast<char*>("Result of evaluating a policy against a graph")},
    {Py_tp_getset, result_getters},
    {Py_tp_methods, travel_methods<EvaluationResult>},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<EvaluationResult>)},
    {0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION and the lack of Py_tp_new mean these objects cannot be built
// from Python.
PyType_Spec result_spec = {"kiv_dsl.EvaluationResult", sizeof(Wrapped<EvaluationResult>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, result_slots};

}  // namespace

// Builds the class from violation_spec and records the type in WrappedClass<Violation>::type. If
// create_class returns null, that null is both stored and returned.
PyObject* create_violation_class(PyObject* module) {
  return primitive_access::create_wrapped_class<Violation>(module, violation_spec);
}

// Does the same for EvaluationResult, using result_spec.
PyObject* create_evaluation_result_class(PyObject* module) {
  return primitive_access::create_wrapped_class<EvaluationResult>(module, result_spec);
}

}  // namespace kiv::python
