// Plain Python values for records that cross the boundary without a class of their own
// (policies, metrics, patterns, mapping rules, evaluation outcomes): dicts filled key by
// key, and lists converted item by item.
//
// Every converter returns a new reference, or nullptr with the Python error set; `put`
// takes over the value it is given, so a chain `put(...) && put(...)` stops at the first
// failed conversion without calling into Python with an error pending.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "frame/py_ref.h"
#include "frame/values.h"
#include "util/decimal.h"
#include "util/duration.h"

namespace kiv::python::record_dicts {

// Sets `key` of `dict` to `value` (a new reference, null after a failed conversion).
inline bool put(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// A new list of `convert(item)` for each item of `range`, in order.
template <class Range, class Convert>
PyObject* list_of(const Range& range, Convert&& convert) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& item : range) {
    PyRef value = PyRef::steal(convert(item));
    if (!value || PyList_Append(list.get(), value.get()) != 0) return nullptr;
  }
  return list.release();
}

inline PyObject* none() {
  Py_RETURN_NONE;
}

// The decimal's text as written ("750", "0.50"), or None.
inline PyObject* optional_decimal_text(const std::optional<util::Decimal>& value) {
  return value ? to_python_str(value->to_string()) : none();
}

// Whole seconds, or None.
inline PyObject* optional_seconds(const std::optional<util::Duration>& value) {
  return value ? PyLong_FromLongLong(value->whole_seconds()) : none();
}

}  // namespace kiv::python::record_dicts
