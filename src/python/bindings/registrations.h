// The creators of every published class and function, one group of bindings per file.
// Each returns a new reference, or nullptr with the Python error set.
#pragma once

#include "frame/py_ref.h"

namespace kiv::python {

// units.cpp
PyObject* create_dimension_class(PyObject* module);
PyObject* create_unit_class(PyObject* module);

}  // namespace kiv::python
