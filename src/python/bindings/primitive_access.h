// Pieces shared by the primitive classes: borrow-guarded property getters, identifier
// arguments, the attribute (and field) methods, class creation and repr slots.
//
// Every method of a primitive takes the object's lock (frame/borrow.h), so a re-entrant
// call made while a method of the same object runs (for example from a value's conversion
// in set_attribute) is refused instead of seeing a half-made change, and a call from
// another thread waits for it.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/json_convert.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "graph/target_format.h"

// Kept in their own namespace: other bindings files have helpers of the same names.
namespace kiv::python::primitive_access {

// Runs `read` on the wrapped value under a read borrow.
template <class T, class Read>
PyObject* read_value(PyObject* self, Read&& read) {
  return guarded([&]() -> PyObject* {
    Wrapped<T>* object = as_wrapped<T>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    return read(static_cast<const T&>(object->value));
  });
}

template <class T, auto Field>
PyObject* text_property(PyObject* self, void*) {
  return read_value<T>(self, [](const T& value) { return to_python_str(value.*Field); });
}

template <class T, auto Field>
PyObject* id_property(PyObject* self, void*) {
  return read_value<T>(self, [](const T& value) { return to_python_str((value.*Field).to_string()); });
}

// The namespace, or None for the default namespace.
template <class T>
PyObject* namespace_property(PyObject* self, void*) {
  return read_value<T>(self, [](const T& value) -> PyObject* {
    if (value.namespace_name == graph::kDefaultNamespace) Py_RETURN_NONE;
    return to_python_str(value.namespace_name);
  });
}

template <class T>
PyObject* target_format_property(PyObject* self, void*) {
  return read_value<T>(
      self, [](const T& value) { return to_python_str(graph::target_format_name(value.target_format)); });
}

// Parses an identifier argument: ValueError "Invalid {name} UUID: {error}".
inline std::optional<graph::ConceptId> parse_id_argument(std::string_view text, const char* name) {
  auto id = util::Uuid::parse(text);
  if (!id) {
    raise_value_error(fmt::format("Invalid {} UUID: {}", name, id.error().message));
    return std::nullopt;
  }
  return *id;
}

inline std::string namespace_or_default(const std::optional<std::string_view>& namespace_name) {
  return std::string(namespace_name.value_or(graph::kDefaultNamespace));
}

// ---- attributes (and the fields of Instance) ----

struct AttributeNames {
  static constexpr const char* kLabel = "Attribute";
  static constexpr const char* kGetter = "get_attribute";
  static constexpr const char* kSetter = "set_attribute";
};

struct FieldNames {
  static constexpr const char* kLabel = "Field";
  static constexpr const char* kGetter = "get_field";
  static constexpr const char* kSetter = "set_field";
};

template <class T, auto Map, class Names>
PyObject* get_json_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Wrapped<T>* object = as_wrapped<T>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    static constexpr const char* kNames[] = {"key"};
    static constexpr Signature kSignature{Names::kGetter, kNames, 1};
    PyObject* values[1];
    std::string_view key;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) || !extract_str(values[0], "key", key)) {
      return nullptr;
    }
    const util::Json* value = graph::find_attribute(object->value.*Map, key);
    if (value == nullptr) return raise_key_error(fmt::format("{} '{}' not found", Names::kLabel, key));
    return json_to_python(*value);
  });
}

// The value is converted under a write claim: the conversion may run Python code, and
// that code must not observe or change this object meanwhile (from its own thread it is
// refused; other threads see the object as it was until the change is made).
template <class T, auto Map, class Names>
PyObject* set_json_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Wrapped<T>* object = as_wrapped<T>(self);
    WriteClaim claim(object->borrow);
    if (!claim.ok()) return nullptr;
    static constexpr const char* kNames[] = {"key", "value"};
    static constexpr Signature kSignature{Names::kSetter, kNames, 2};
    PyObject* values[2];
    std::string_view key;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) || !extract_str(values[0], "key", key)) {
      return nullptr;
    }
    std::optional<util::Json> value = json_from_python_general(values[1]);
    if (!value || !claim.lock()) return nullptr;
    graph::set_attribute(object->value.*Map, std::string(key), std::move(*value));
    Py_RETURN_NONE;
  });
}

template <class T>
inline PyMethodDef attribute_methods[] = {
    {"get_attribute", fastcall_function(get_json_entry<T, &T::attributes, AttributeNames>),
     METH_FASTCALL | METH_KEYWORDS, "get_attribute($self, key)\n--\n\n"},
    {"set_attribute", fastcall_function(set_json_entry<T, &T::attributes, AttributeNames>),
     METH_FASTCALL | METH_KEYWORDS, "set_attribute($self, key, value)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

template <class T>
PyObject* create_wrapped_class(PyObject* module, PyType_Spec& spec) {
  PyTypeObject* type = create_class(module, spec);
  WrappedClass<T>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

template <class T, std::string (*Render)(const T&)>
PyObject* repr_slot(PyObject* self) {
  return read_value<T>(self, [](const T& value) { return to_python_str(Render(value)); });
}

}  // namespace kiv::python::primitive_access
