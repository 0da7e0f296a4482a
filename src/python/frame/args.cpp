// Argument matching and typed extraction.
#include "frame/args.h"

#include <string>

#include "frame/errors.h"
#include "frame/wrapped.h"

namespace kiv::python {
namespace {

std::string type_name(PyObject* value) { return short_type_name(Py_TYPE(value)); }

std::string function_label(const Signature& signature) {
  return std::string(signature.function) + "()";
}

// Assigns one keyword value to the slot whose name matches, by a linear scan over signature.names.
// A slot that is already filled, by a positional or an earlier keyword, raises a "multiple values"
// TypeError. On any failure it returns false with a Python exception set.
bool match_keyword(const Signature& signature, PyObject* key, PyObject* value,
                   std::span<PyObject*> out) {
  if (!PyUnicode_Check(key)) {
    raise_type_error(function_label(signature) + " keywords must be strings");
    return false;
  }
  for (size_t index = 0; index < signature.names.size(); ++index) {
    if (PyUnicode_CompareWithASCIIString(key, signature.names[index]) != 0) continue;
    if (out[index] != nullptr) {
      raise_type_error(function_label(signature) + " got multiple values for argument '" +
                       signature.names[index] + "'");
      return false;
    }
    out[index] = value;
    return true;
  }
  // No name matched. The key's UTF-8 text is needed for the message; if the key cannot be encoded,
  // that encoding error is left set instead.
  Py_ssize_t length = 0;
  const char* key_text = PyUnicode_AsUTF8AndSize(key, &length);
  if (key_text == nullptr) return false;
  raise_type_error(function_label(signature) + " got an unexpected keyword argument '" +
                   std::string(key_text, static_cast<size_t>(length)) + "'");
  return false;
}

// Clears every output slot first, so that later steps can treat nullptr as "not supplied".
// Positionals then fill the leading slots in order. Example: with two names and three positionals,
// this raises "f() takes at most 2 arguments (3 given)".
bool take_positionals(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                      std::span<PyObject*> out) {
  for (PyObject*& slot : out) slot = nullptr;
  auto given = static_cast<size_t>(nargs);
  if (given > signature.names.size()) {
    raise_type_error(function_label(signature) + " takes at most " +
                     std::to_string(signature.names.size()) + " arguments (" + std::to_string(given) +
                     " given)");
    return false;
  }
  for (size_t index = 0; index < given; ++index) out[index] = args[index];
  return true;
}

// Only the first signature.required slots are checked, so required parameters must come first in
// names. The reported position is 1-based: a missing names[0] reads "(pos 1)".
bool check_required(const Signature& signature, std::span<PyObject*> out) {
  for (size_t index = 0; index < signature.required; ++index) {
    if (out[index] == nullptr) {
      raise_type_error(function_label(signature) + " missing required argument '" +
                       signature.names[index] + "' (pos " + std::to_string(index + 1) + ")");
      return false;
    }
  }
  return true;
}

// Prefixes a TypeError or OverflowError with the argument's name; other errors (for
// example a string that cannot be encoded) pass through unchanged.
void prefix_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_OverflowError)) {
    return;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // PyErr_Fetch hands over the three references and clears the indicator. They are released only
  // after raise has installed the new exception of the same type.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  // If str() of the exception fails, the message is just the "argument 'name': " prefix.
  PyRef text = PyRef::steal(value ? PyObject_Str(value) : nullptr);
  std::string message = std::string("argument '") + name + "': ";
  if (text) {
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &length);
    if (utf8 != nullptr) message.append(utf8, static_cast<size_t>(length));
  }
  // Drops any error left by PyObject_Str or the UTF-8 conversion, so that raise starts with no
  // exception pending.
  PyErr_Clear();
  raise(type, message);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

}  // namespace

// Vectorcall form. The keyword values sit in args right after the positionals, in kwnames order.
// PyVectorcall_NARGS removes the offset flag bit from nargs before it is used as a count.
bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out) {
  Py_ssize_t positional = PyVectorcall_NARGS(nargs);
  if (!take_positionals(signature, args, positional, out)) return false;
  if (kwnames != nullptr) {
    Py_ssize_t keyword_count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t index = 0; index < keyword_count; ++index) {
      if (!match_keyword(signature, PyTuple_GET_ITEM(kwnames, index), args[positional + index], out)) {
        return false;
      }
    }
  }
  return check_required(signature, out);
}

// Tuple/dict form. Keywords are visited in dict iteration order, so when several are bad, the
// reported one depends on that order.
bool parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out) {
  if (!take_positionals(signature, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args), out)) {
    return false;
  }
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!match_keyword(signature, key, value, out)) return false;
    }
  }
  return check_required(signature, out);
}

void raise_argument_type_error(const char* name, const char* expected, PyObject* value) {
  raise_type_error(std::string("argument '") + name + "': expected " + expected + ", got " +
                   type_name(value));
}

// The view points into the str object's cached UTF-8 buffer. It stays valid only while the caller
// keeps value alive.
bool extract_str(PyObject* value, const char* name, std::string_view& out) {
  if (!PyUnicode_Check(value)) {
    raise_argument_type_error(name, "str", value);
    return false;
  }
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &length);
  if (utf8 == nullptr) return false;  // lone surrogates: UnicodeEncodeError (a ValueError)
  out = std::string_view(utf8, static_cast<size_t>(length));
  return true;
}

bool extract_optional_str(PyObject* value, const char* name, std::optional<std::string_view>& out) {
  // A missing slot (nullptr) and None both give an empty optional, with no error.
  if (value == nullptr || value == Py_None) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (!extract_str(value, name, text)) return false;
  out = text;
  return true;
}

bool extract_bool(PyObject* value, const char* name, bool& out) {
  // Only True and False are accepted; ints such as 0 or 1 raise TypeError.
  if (!PyBool_Check(value)) {
    raise_argument_type_error(name, "bool", value);
    return false;
  }
  out = value == Py_True;
  return true;
}

bool extract_double(PyObject* value, const char* name, double& out) {
  // Exact floats are read directly. Anything else goes through PyFloat_AsDouble, which also
  // accepts objects with __float__ or __index__, such as ints.
  if (PyFloat_CheckExact(value)) {
    out = PyFloat_AS_DOUBLE(value);
    return true;
  }
  out = PyFloat_AsDouble(value);
  // -1.0 is a valid result, so only a pending exception marks failure. A TypeError is replaced by
  // the uniform "expected float" message. Other errors, such as OverflowError from a huge int,
  // keep their text and get the name prefix.
  if (out == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_argument_type_error(name, "float", value);
    } else {
      prefix_argument_error(name);
    }
    return false;
  }
  return true;
}

namespace {

// The value as a Python int through __index__, or nullptr with TypeError set.
PyRef as_index(PyObject* value, const char* name) {
  // bool is rejected even though it subclasses int, so True cannot pass as 1.
  if (PyBool_Check(value) || !(PyLong_Check(value) || PyIndex_Check(value))) {
    raise_argument_type_error(name, "int", value);
    return PyRef();
  }
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) prefix_argument_error(name);
  return index;
}

}  // namespace

bool extract_u64(PyObject* value, const char* name, uint64_t& out) {
  PyRef index = as_index(value, name);
  if (!index) return false;
  // Negative or too-large values raise OverflowError, which is then prefixed with the argument
  // name. The all-ones result is also a legal value, hence the PyErr_Occurred check.
  unsigned long long result = PyLong_AsUnsignedLongLong(index.get());
  if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_argument_error(name);
    return false;
  }
  out = result;
  return true;
}

bool extract_size(PyObject* value, const char* name, size_t& out) {
  uint64_t result = 0;
  if (!extract_u64(value, name, result)) return false;
  out = static_cast<size_t>(result);
  return true;
}

bool extract_i64(PyObject* value, const char* name, int64_t& out) {
  PyRef index = as_index(value, name);
  if (!index) return false;
  // Values outside the int64 range raise OverflowError. Since -1 is a legitimate result, only
  // PyErr_Occurred tells the two apart.
  long long result = PyLong_AsLongLong(index.get());
  if (result == -1 && PyErr_Occurred()) {
    prefix_argument_error(name);
    return false;
  }
  out = result;
  return true;
}

}  // namespace kiv::python
