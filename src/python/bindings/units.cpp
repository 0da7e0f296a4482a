// The Dimension and Unit classes.
#include <functional>
#include <string>

#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "graph/units/dimension.h"
#include "graph/units/unit.h"
#include "util/decimal.h"

namespace kiv::python {
namespace {

using graph::Dimension;
using graph::Unit;

// Rich comparison by core equality; only == and != are defined.
template <class T>
PyObject* compare_values(PyObject* self, PyObject* other, int op) {
  // Ordering operators, and comparison with objects of another class, give NotImplemented. Python
  // then tries the other operand, and for == and != falls back to identity.
  if ((op != Py_EQ && op != Py_NE) || !is_wrapped<T>(other)) Py_RETURN_NOTIMPLEMENTED;
  bool equal = as_wrapped<T>(self)->value == as_wrapped<T>(other)->value;
  // (op == Py_EQ) == equal gives the answer for both operators. For example, Py_NE with equal
  // values gives false == true, so False.
  return to_python_bool((op == Py_EQ) == equal);
}

// ---- Dimension ----

PyObject* dimension_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name"};
    static constexpr Signature kSignature{"parse", kNames, 1};
    PyObject* values[1];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    std::string_view name;
    if (!extract_str(values[0], "name", name)) return nullptr;
    // Any str is accepted. Dimension::parse has no failure path here, so every name yields a
    // Dimension.
    return wrap(Dimension::parse(name));
  });
}

PyObject* dimension_str(PyObject* self) {
  return guarded([&] { return to_python_str(as_wrapped<Dimension>(self)->value.text()); });
}

PyObject* dimension_repr(PyObject* self) {
  return guarded(
      [&] { return to_python_str("Dimension('" + as_wrapped<Dimension>(self)->value.text() + "')"); });
}

Py_hash_t dimension_hash(PyObject* self) {
  // The mask clears the top two bits. The hash is then never negative, and so never -1, which
  // CPython reserves to signal an error from tp_hash.
  return static_cast<Py_hash_t>(graph::DimensionHash{}(as_wrapped<Dimension>(self)->value) &
                                0x3fffffffffffffffULL);
}

// The fastcall function is cast through a plain function pointer to PyCFunction. METH_FASTCALL |
// METH_KEYWORDS tells Python its real signature.
PyMethodDef dimension_methods[] = {
    {"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dimension_parse)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "parse(name)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot dimension_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_methods, with_travel_methods<Dimension>(dimension_methods)},
    {Py_tp_str, reinterpret_cast<void*>(dimension_str)},
    {Py_tp_repr, reinterpret_cast<void*>(dimension_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(dimension_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<Dimension>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Dimension>)},
    {0, nullptr},
};

// Dimension cannot be instantiated directly. Objects come from parse, copying or unpickling.
PyType_Spec dimension_spec = {"kiv_dsl.Dimension", sizeof(Wrapped<Dimension>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, dimension_slots};

// ---- Unit ----

PyObject* unit_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"symbol", "name", "dimension", "base_factor", "base_unit"};
    static constexpr Signature kSignature{"Unit", kNames, 5};
    PyObject* values[5];
    // tp_new receives an args tuple and a kwargs dict, so this overload of parse_arguments takes
    // those rather than a fastcall vector.
    if (!parse_arguments(kSignature, args, kwargs, values)) return nullptr;
    std::string_view symbol, name, dimension, base_unit;
    double base_factor = 0;
    if (!extract_str(values[0], "symbol", symbol) || !extract_str(values[1], "name", name) ||
        !extract_str(values[2], "dimension", dimension) ||
        !extract_double(values[3], "base_factor", base_factor) ||
        !extract_str(values[4], "base_unit", base_unit)) {
      return nullptr;
    }
    // base_factor arrives as a Python float and is stored as a Decimal. A double that from_double
    // rejects raises ValueError "Invalid base_factor".
    auto factor = util::Decimal::from_double(base_factor);
    if (!factor) return raise_value_error("Invalid base_factor");
    // The dimension text goes through Dimension::parse, as Dimension.parse would. The object is
    // made with the type tp_new was called for.
    return wrap(Unit{std::string(symbol), std::string(name), Dimension::parse(dimension), *factor,
                     std::string(base_unit)},
                type);
  });
}

PyObject* unit_symbol(PyObject* self, void*) {
  return guarded([&] { return to_python_str(as_wrapped<Unit>(self)->value.symbol); });
}

PyObject* unit_name(PyObject* self, void*) {
  return guarded([&] { return to_python_str(as_wrapped<Unit>(self)->value.name); });
}

PyObject* unit_base_unit(PyObject* self, void*) {
  return guarded([&] { return to_python_str(as_wrapped<Unit>(self)->value.base_unit); });
}

PyObject* unit_base_factor(PyObject* self, void*) {
  // The stored Decimal is handed back as a float through to_double, not as decimal text.
  return guarded([&] { return PyFloat_FromDouble(as_wrapped<Unit>(self)->value.base_factor.to_double()); });
}

Py_hash_t unit_hash(PyObject* self) {
  // Equal units have equal symbols.
  return static_cast<Py_hash_t>(std::hash<std::string>{}(as_wrapped<Unit>(self)->value.symbol) &
                                0x3fffffffffffffffULL);
}

PyObject* unit_repr(PyObject* self) {
  return guarded([&] { return to_python_str("Unit('" + as_wrapped<Unit>(self)->value.symbol + "')"); });
}

PyGetSetDef unit_getters[] = {
    {"symbol", unit_symbol, nullptr, nullptr, nullptr},
    {"name", unit_name, nullptr, nullptr, nullptr},
    {"base_unit", unit_base_unit, nullptr, nullptr, nullptr},
    {"base_factor", unit_base_factor, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Unit has a tp_new slot, so Unit(...) is callable. It has no tp_str slot, so str() falls back to
// unit_repr.
PyType_Slot unit_slots[] = {
    {Py_tp_doc, const_cast<char*>("Unit(symbol, name, dimension, base_factor, base_unit)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(unit_new)},
    {Py_tp_getset, unit_getters},
    {Py_tp_methods, travel_methods<Unit>},
    {Py_tp_repr, reinterpret_cast<void*>(unit_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(unit_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<Unit>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Unit>)},
    {0, nullptr},
};

// Unlike Dimension, this spec allows instantiation, matching its tp_new slot.
PyType_Spec unit_spec = {"kiv_dsl.Unit", sizeof(Wrapped<Unit>), 0, Py_TPFLAGS_DEFAULT, unit_slots};

}  // namespace

PyObject* create_dimension_class(PyObject* module) {
  PyTypeObject* type = create_class(module, dimension_spec);
  WrappedClass<Dimension>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

// Records the Unit class for wrap, like the other creators.
PyObject* create_unit_class(PyObject* module) {
  PyTypeObject* type = create_class(module, unit_spec);
  WrappedClass<Unit>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace kiv::python
