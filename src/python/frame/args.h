// The one argument parser of the module: positional or keyword arguments matched against
// a signature's parameter names, and typed extraction of each argument.
//
// Failures raise TypeError naming the problem; a conversion failure of one argument is
// prefixed "argument '{name}': " (OverflowError keeps its type, with the same prefix).
// Every function returns false (or nullptr) with the Python error set on failure.
#pragma once

#include "frame/py_ref.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::python {

struct Signature {
  const char* function;                  // shown in messages, e.g. "Unit" or "add_entity"
  std::span<const char* const> names;    // parameter names in order
  size_t required;                       // the first `required` parameters have no default
};

// METH_FASTCALL | METH_KEYWORDS calling convention. `out` has one slot per parameter;
// parameters not given stay nullptr. The objects are borrowed from the call.
bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out);
// tp_new / tp_init calling convention (tuple and optional dict).
bool parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out);

// Typed extraction. Strings are views into the Python object, valid while it lives.
bool extract_str(PyObject* value, const char* name, std::string_view& out);
// None or absent gives nullopt.
bool extract_optional_str(PyObject* value, const char* name, std::optional<std::string_view>& out);
// Only True and False.
bool extract_bool(PyObject* value, const char* name, bool& out);
// float, int or any object with __float__/__index__.
bool extract_double(PyObject* value, const char* name, double& out);
// int (or __index__) that fits; OverflowError when negative or too large.
bool extract_size(PyObject* value, const char* name, size_t& out);
bool extract_u64(PyObject* value, const char* name, uint64_t& out);
bool extract_i64(PyObject* value, const char* name, int64_t& out);

// Raises TypeError "argument '{name}': expected {expected}, got {type of value}".
void raise_argument_type_error(const char* name, const char* expected, PyObject* value);

}  // namespace kiv::python
