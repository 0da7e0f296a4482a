// The classes of the pack enumerations, shared by the pack bindings files.
#pragma once

#include "frame/enum_class.h"
#include "frame/errors.h"
#include "frame/py_ref.h"

namespace kiv::python {

// Set when the module creates the class of `Enum`.
template <class Enum>
struct PackEnumClass {
  static inline PyTypeObject* type = nullptr;
};

// A new reference to the member for `value`, or nullptr with the Python error set.
template <class Enum>
PyObject* pack_enum_member(Enum value) {
  PyTypeObject* type = PackEnumClass<Enum>::type;
  if (type == nullptr) return raise_runtime_error("enumeration class is not initialised");
  return enum_member(type, static_cast<size_t>(value));
}

}  // namespace kiv::python
