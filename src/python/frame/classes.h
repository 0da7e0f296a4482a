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

// A METH_FASTCALL | METH_KEYWORDS function in the slot type of PyMethodDef.
using FastcallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fastcall_function(FastcallFunction function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A module-level function object bound to `module`. Returns a new reference.
PyObject* create_function(PyObject* module, PyMethodDef& definition);

}  // namespace kiv::python
