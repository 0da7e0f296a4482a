// Exception raising helpers.
#include "frame/errors.h"

#include <string>

namespace kiv::python {

PyObject* raise(PyObject* exception_type, std::string_view message) {
  PyRef text = PyRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return nullptr;
  PyErr_SetObject(exception_type, text.get());
  return nullptr;
}

void raise_internal_error(std::string_view what) {
  std::string message = "kiv_dsl internal error: ";
  message.append(what);
  // A BaseException is not caught by `except Exception`.
  raise(PyExc_BaseException, message);
}

bool python_signal_raised(void*) { return PyErr_CheckSignals() != 0; }

void finish_cancelled_call() {
  // This guarantees an exception is set, so the caller's nullptr return is valid.
  if (!PyErr_Occurred()) raise_internal_error("operation cancelled without an exception");
}

}  // namespace kiv::python
