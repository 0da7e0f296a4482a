// Conversions between Python values and JSON values.
//
// - Literal form (for values that become JSON literals): None, bool, anything that
//   converts to a 64-bit signed integer (negative as signed, others as unsigned), anything
//   that converts to a float (NaN and infinities rejected with "Invalid float value (NaN
//   or Infinity)"), str, list, tuple, dict with str keys; anything else is ValueError
//   "Cannot convert Python value to JSON: {repr}".
// - General form (attribute and field values): None, bool, int, list/tuple, dict with str
//   keys, str, float (NaN and infinities become null), set/frozenset, other sequences
//   and mappings; bytes and other types are TypeError.
// Both reject values nested deeper than 128 containers (ValueError), which also stops
// self-containing containers. A dict that changes while it is walked raises RuntimeError.
// The JSON-to-Python direction is iterative and handles values of any depth.
#pragma once

#include "frame/py_ref.h"

#include <optional>

#include "util/json.h"

namespace kiv::python {

inline constexpr size_t kMaxConversionDepth = 128;

// nullopt with the Python error set on failure.
std::optional<util::Json> json_from_python_literal(PyObject* value);
std::optional<util::Json> json_from_python_general(PyObject* value);

// A new reference, or nullptr with the Python error set.
PyObject* json_to_python(const util::Json& value);

}  // namespace kiv::python
