// Class and function creation.
#include "frame/classes.h"

#include <cstring>
#include <string>

#include "frame/errors.h"

namespace kiv::python {

// On failure the error from PyType_FromModuleAndSpec is taken out, replaced by a RuntimeError, and
// attached to it as the cause, so the caller sees one chained exception.
PyTypeObject* create_class(PyObject* module, PyType_Spec& spec) {
  PyObject* type = PyType_FromModuleAndSpec(module, &spec, nullptr);
  if (type == nullptr) {
    PyObject* cause_type = nullptr;
    PyObject* cause = nullptr;
    PyObject* traceback = nullptr;
    // Fetching clears the pending error so raise_runtime_error can set its own. Normalizing makes
    // `cause` an exception instance, which is what PyException_SetCause accepts.
    PyErr_Fetch(&cause_type, &cause, &traceback);
    PyErr_NormalizeException(&cause_type, &cause, &traceback);
    // Only the text after the last dot names the class, e.g. "kiv_dsl.Unit" gives "Unit".
    const char* dot = std::strrchr(spec.name, '.');
    raise_runtime_error(std::string("failed to create type object for ") + (dot ? dot + 1 : spec.name));
    PyObject* error_type = nullptr;
    PyObject* error = nullptr;
    PyObject* error_traceback = nullptr;
    PyErr_Fetch(&error_type, &error, &error_traceback);
    PyErr_NormalizeException(&error_type, &error, &error_traceback);
    if (cause != nullptr) PyException_SetCause(error, cause);  // steals `cause`
    PyErr_Restore(error_type, error, error_traceback);
    Py_XDECREF(cause_type);
    Py_XDECREF(traceback);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

PyObject* create_function(PyObject* module, PyMethodDef& definition) {
  // The module's name becomes the function's __module__.
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return nullptr;
  return PyCFunction_NewEx(&definition, module, module_name.get());
}

}  // namespace kiv::python
