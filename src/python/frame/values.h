// Small conversions of core values into new Python objects.
#pragma once

#include "frame/py_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::python {

// A new str from UTF-8 text (invalid bytes, which the core never produces, are replaced).
inline PyObject* to_python_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

inline PyObject* to_python_optional_str(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return to_python_str(*text);
}

inline PyObject* to_python_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }

}  // namespace kiv::python
