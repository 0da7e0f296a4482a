// Creation of the module's classes and functions.
//
// Classes are heap types made from a PyType_Spec. A class without a constructor must set
// Py_TPFLAGS_DISALLOW_INSTANTIATION so Python cannot make an empty instance.
#pragma once

#include "frame/py_ref.h"

namespace kiv::python {

// A new class in `module`; on failure RuntimeError "failed to create type object for
// {name}" (chained to the cause) and nullptr. Returns a new reference.
PyTypeObject* create_class(PyObject* module, PyType_Spec& spec);

// A module-level function object bound to `module`. Returns a new reference.
PyObject* create_function(PyObject* module, PyMethodDef& definition);

}  // namespace kiv::python
