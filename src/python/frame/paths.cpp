// Path arguments and results in the file-system encoding.
#include "frame/paths.h"

#include "frame/args.h"
#include "frame/errors.h"

namespace kiv::python {
namespace {

// Replaces the pending exception by ValueError "argument '{name}': {its message}".
void reraise_as_argument_value_error(const char* name) {
  PyObject* type = nullptr;
  PyObject* error = nullptr;
  PyObject* traceback = nullptr;
  // Normalising turns a lazily stored error into an exception instance, so str() below gives its
  // message.
  PyErr_Fetch(&type, &error, &traceback);
  PyErr_NormalizeException(&type, &error, &traceback);
  PyRef owned_type = PyRef::steal(type);
  PyRef owned_error = PyRef::steal(error);
  PyRef owned_traceback = PyRef::steal(traceback);
  // With no instance, or when str() or its UTF-8 form fails, a fixed detail is used instead.
  PyRef text = PyRef::steal(error ? PyObject_Str(error) : nullptr);
  const char* detail = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (detail == nullptr) {
    PyErr_Clear();
    detail = "cannot be encoded for the file system";
  }
  // The original exception is released by the PyRef holders on return, after the new ValueError is
  // set.
  raise_value_error(std::string("argument '") + name + "': " + detail);
}

}  // namespace

bool extract_path(PyObject* value, const char* name, std::string& out, PathForms forms) {
  PyRef text = PyRef::borrow(value);
  if (!PyUnicode_Check(value)) {
    // The attribute is looked up on the value's type, not the instance. bytes always gets the type
    // error, even in StrOrPathLike mode.
    const bool path_like = forms == PathForms::StrOrPathLike && !PyBytes_Check(value) &&
                           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__fspath__");
    if (!path_like) {
      raise_argument_type_error(name, forms == PathForms::StrOnly ? "str" : "str or os.PathLike", value);
      return false;
    }
    // PyOS_FSPath may return bytes, which the next check refuses.
    text = PyRef::steal(PyOS_FSPath(value));
    if (!text) return false;
    if (!PyUnicode_Check(text.get())) {
      raise_argument_type_error(name, "a path whose __fspath__ gives str", text.get());
      return false;
    }
  }
  // Uses the file-system encoding and its error handler; text it cannot represent fails here, and
  // the error is rewrapped with the argument name.
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(text.get()));
  if (!encoded) {
    reraise_as_argument_value_error(name);
    return false;
  }
  out.assign(PyBytes_AS_STRING(encoded.get()), static_cast<size_t>(PyBytes_GET_SIZE(encoded.get())));
  // Checked on the encoded bytes, so a NUL character in the original str is caught here.
  if (out.find('\0') != std::string::npos) {
    raise_value_error(std::string("argument '") + name + "': embedded null character");
    return false;
  }
  return true;
}

PyObject* to_python_path(const std::string& path) {
  // The inverse of the encoding in extract_path; null with an error set if decoding fails.
  return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

}  // namespace kiv::python
