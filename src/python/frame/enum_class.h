// Enumeration classes: a class per core enumeration whose members are class attributes
// and instances of the class. repr is "{Class}.{Member}", int() the member's ordinal;
// == and != compare with members of the same class or with ints by ordinal; other
// comparisons (and comparisons with anything else) are NotImplemented. Members are
// hashable by ordinal and the class cannot be instantiated from Python. Members pickle by
// name (getattr of the class), and copies of a member are the member itself.
#pragma once

#include "frame/py_ref.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::python {

struct EnumClassDefinition {
  const char* qualified_name;                 // "kiv_dsl.UnaryOp"
  const char* doc;                            // may be null
  std::span<const std::string_view> members;  // in ordinal order
};

// A new enumeration class with its members; nullptr and an error on failure.
PyTypeObject* create_enum_class(PyObject* module, const EnumClassDefinition& definition);

// A new reference to the member of `type` with this ordinal (which must be valid).
PyObject* enum_member(PyTypeObject* type, size_t ordinal);

// The ordinal of `object` when it is a member of `type`.
std::optional<size_t> enum_ordinal(PyObject* object, PyTypeObject* type);

}  // namespace kiv::python
