// The Expression, NormalizedExpression and WindowSpec classes. Expressions are made by
// the static constructors of policy_expression_builders.cpp; all three are immutable.
// An Expression object holds its tree as shared, immutable parts (later trees may share
// them); that no object can change makes this the same as each owning its own copy.
#include <fmt/format.h>

#include <vector>

#include "bindings/policy_classes.h"
#include "bindings/primitive_access.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "policy/normalization/normalize.h"
#include "policy/normalization/stable_hash.h"
#include "policy/render.h"

namespace kiv::python {

// An Expression travels as the plain tree it stands for; trees can be a million nodes
// deep, so they are written and read without the GIL. Copies share the immutable parts.
template <>
struct Travel<policy::SharedExpression> {
  // The expression Travel marks itself as large, unlike the result and enum travels.
  static constexpr bool kLarge = true;
  // Builds one full plain tree from the shared parts and then serializes it, so encoding costs
  // memory in proportion to the whole tree.
  static std::string encode(const policy::SharedExpression& expression) {
    return serialization::encode(expression.materialize());
  }
  // A decoded tree becomes a single new SharedExpression that shares nothing with existing
  // objects. A decode error is passed on unchanged.
  static std::expected<policy::SharedExpression, std::string> decode(std::string_view payload) {
    auto tree = serialization::decode<policy::Expression>(payload);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return policy::SharedExpression(std::move(*tree));
  }
  static policy::SharedExpression copy(const policy::SharedExpression& expression) { return expression; }
};

namespace {

using policy::Expression;
using policy::NormalizedExpression;
using policy::SharedExpression;
using policy::WindowSpec;
using primitive_access::create_wrapped_class;

// == and != by core equality; everything else is NotImplemented.
template <class T>
PyObject* compare_values(PyObject* self, PyObject* other, int op) {
  // Used for NormalizedExpression. For any operator other than == and !=, or when other is not the
  // same wrapped type, it returns NotImplemented so Python falls back to its default handling.
  // Example: op Py_NE with equal values gives (false == true), so False.
  return guarded([&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !is_wrapped<T>(other)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = as_wrapped<T>(self)->value == as_wrapped<T>(other)->value;
    return to_python_bool((op == Py_EQ) == equal);
  });
}

// ---- WindowSpec ----

PyObject* window_spec_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // WindowSpec is the one class here that Python can construct directly. duration must fit an
  // unsigned 64-bit integer and unit may be any string; neither is checked further.
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"duration", "unit"};
    static constexpr Signature kSignature{"WindowSpec", kNames, 2};
    PyObject* values[2] = {};
    uint64_t duration = 0;
    std::string_view unit;
    if (!parse_arguments(kSignature, args, kwargs, values) || !extract_u64(values[0], "duration", duration) ||
        !extract_str(values[1], "unit", unit)) {
      return nullptr;
    }
    // Wraps into the type Python passed to Py_tp_new, not a fixed class pointer.
    return wrap(WindowSpec{duration, std::string(unit)}, type);
  });
}

// Both getters are read-only: their setter slots are nullptr, so assigning to duration or unit
// raises.
PyObject* window_spec_duration(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromUnsignedLongLong(as_wrapped<WindowSpec>(self)->value.duration); });
}

PyObject* window_spec_unit(PyObject* self, void*) {
  return guarded([&] { return to_python_str(as_wrapped<WindowSpec>(self)->value.unit); });
}

// Example: duration 5 and unit "m" print as WindowSpec(duration=5, unit='m').
PyObject* window_spec_repr(PyObject* self) {
  return guarded([&] {
    const WindowSpec& window = as_wrapped<WindowSpec>(self)->value;
    return to_python_str(fmt::format("WindowSpec(duration={}, unit='{}')", window.duration, window.unit));
  });
}

PyGetSetDef window_spec_getters[] = {
    {"duration", window_spec_duration, nullptr, nullptr, nullptr},
    {"unit", window_spec_unit, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot window_spec_slots[] = {
    {Py_tp_doc, const_cast<char*>("WindowSpec(duration, unit)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(window_spec_new)},
    {Py_tp_getset, window_spec_getters},
    {Py_tp_methods, travel_methods<WindowSpec>},
    {Py_tp_repr, reinterpret_cast<void*>(window_spec_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<WindowSpec>)},
    {0, nullptr},
};

PyType_Spec window_spec_spec = {"kiv_dsl.WindowSpec", sizeof(Wrapped<WindowSpec>), 0, Py_TPFLAGS_DEFAULT,
                                window_spec_slots};

// ---- Expression ----

Expression expression_of(PyObject* self) {
  // Returns an owned plain tree built from the shared parts, so each call costs time and memory in
  // proportion to the tree size.
  return as_wrapped<SharedExpression>(self)->value.materialize();
}

// The tree is materialized and normalized with the GIL released, and the normalized value is
// wrapped as a new NormalizedExpression.
PyObject* expression_normalize(PyObject* self, PyObject*) {
  return guarded([&] {
    const SharedExpression& expression = as_wrapped<SharedExpression>(self)->value;
    return wrap(without_gil([&] { return policy::normalized_expression(expression.materialize()); }));
  });
}

// other must be an Expression object. Anything else raises through extract_expression before any
// tree work starts.
PyObject* expression_is_equivalent(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"other"};
    static constexpr Signature kSignature{"is_equivalent", kNames, 1};
    PyObject* values[1] = {};
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    const SharedExpression* other = extract_expression(values[0], "other");
    if (other == nullptr) return nullptr;
    const SharedExpression& expression = as_wrapped<SharedExpression>(self)->value;
    // Both trees are materialized and compared for semantic equivalence without the GIL. This is
    // the meaning-level check, unlike == in compare_expressions, which compares tree structure.
    return to_python_bool(
        without_gil([&] { return policy::is_equivalent(expression.materialize(), other->materialize()); }));
  });
}

PyObject* compare_expressions(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !is_wrapped<SharedExpression>(other)) Py_RETURN_NOTIMPLEMENTED;
    // Structural equality of the two fully materialized trees. The GIL is held throughout, unlike
    // in normalize and is_equivalent.
    const bool equal = expression_of(self) == expression_of(other);
    return to_python_bool((op == Py_EQ) == equal);
  });
}

// Renders the full tree with the core renderer, wrapped as Expression(...).
PyObject* expression_repr(PyObject* self) {
  return guarded([&] { return to_python_str("Expression(" + policy::render(expression_of(self)) + ")"); });
}

// Returns the pointer unchanged. Its parameter accepts only the METH_NOARGS function shape, so a
// function of the wrong shape fails to compile.
PyCFunction as_no_args(PyObject* (*function)(PyObject*, PyObject*)) {
  return function;
}

// The static constructors, then normalize and is_equivalent, then the sentinel. The
// table must outlive the class, so it is never freed.
PyMethodDef* expression_method_table() {
  // Built once, on first call. It copies the builder constructors, then appends normalize and
  // is_equivalent, then the travel methods. kBuilderMethods has no end entry and none is pushed
  // here, so the table's terminating entry must come from the copied
  // travel_methods<SharedExpression>.
  static std::vector<PyMethodDef>* table = [] {
    std::span<const PyMethodDef> builders = expression_builder_methods();
    auto* methods = new std::vector<PyMethodDef>(builders.begin(), builders.end());
    methods->push_back({"normalize", as_no_args(expression_normalize), METH_NOARGS,
                        "normalize($self)\n--\n\nNormalize this expression to canonical form."});
    methods->push_back({"is_equivalent", fastcall_function(expression_is_equivalent),
                        METH_FASTCALL | METH_KEYWORDS,
                        "is_equivalent($self, other)\n--\n\n"
                        "Check if this expression is semantically equivalent to another."});
    for (const PyMethodDef& method : travel_methods<SharedExpression>) methods->push_back(method);
    return methods;
  }();
  // The data pointer stays valid because the vector is never changed after this initializer runs.
  return table->data();
}

// The Py_tp_methods entry is nullptr here, so this slot array must not be used to make a class
// before create_expression_class fills it in.
PyType_Slot expression_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("A policy expression that can be normalized and compared for equivalence.")},
    {Py_tp_methods, nullptr},  // set when the class is made
    {Py_tp_repr, reinterpret_cast<void*>(expression_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_expressions)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<SharedExpression>)},
    {0, nullptr},
};

// Disallowing instantiation leaves the static constructors as the only way Python can make an
// Expression.
PyType_Spec expression_spec = {"kiv_dsl.Expression", sizeof(Wrapped<SharedExpression>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, expression_slots};

// ---- NormalizedExpression ----

const NormalizedExpression& normalized_of(PyObject* self) {
  return as_wrapped<NormalizedExpression>(self)->value;
}

// The stored hash is returned as a Python int built from an unsigned long long.
PyObject* normalized_stable_hash(PyObject* self, PyObject*) {
  return guarded([&] { return PyLong_FromUnsignedLongLong(normalized_of(self).stable_hash); });
}

// Copies the stored plain tree, since wrap_expression takes it by value, and wraps the copy as a
// new Expression object that shares nothing with this one.
PyObject* normalized_inner_expression(PyObject* self, PyObject*) {
  return guarded([&] { return wrap_expression(normalized_of(self).expression); });
}

PyObject* normalized_repr(PyObject* self) {
  return guarded([&] {
    const NormalizedExpression& normalized = normalized_of(self);
    // Shows the rendered tree together with the hash as formatted by policy::hash_text, not the
    // raw integer.
    return to_python_str(fmt::format("NormalizedExpression({}, hash={})",
                                     policy::render(normalized.expression),
                                     policy::hash_text(normalized.stable_hash)));
  });
}

PyMethodDef normalized_methods[] = {
    {"stable_hash", as_no_args(normalized_stable_hash), METH_NOARGS,
     "stable_hash($self)\n--\n\nGet the stable hash value for this normalized expression."},
    {"inner_expression", as_no_args(normalized_inner_expression), METH_NOARGS,
     "inner_expression($self)\n--\n\nGet the inner expression."},
    {nullptr, nullptr, 0, nullptr},
};

// Unlike Expression, this class uses compare_values, so == compares whole NormalizedExpression
// values, hash included, through the core's equality.
PyType_Slot normalized_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("A normalized expression with a stable hash for caching and equivalence checks.")},
    {Py_tp_methods, with_travel_methods<NormalizedExpression>(normalized_methods)},
    {Py_tp_repr, reinterpret_cast<void*>(normalized_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<NormalizedExpression>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<NormalizedExpression>)},
    {0, nullptr},
};

PyType_Spec normalized_spec = {"kiv_dsl.NormalizedExpression", sizeof(Wrapped<NormalizedExpression>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, normalized_slots};

}  // namespace

PyObject* create_window_spec_class(PyObject* module) {
  return create_wrapped_class<WindowSpec>(module, window_spec_spec);
}

PyObject* create_expression_class(PyObject* module) {
  // The Py_tp_methods slot must be filled before create_wrapped_class reads expression_spec.
  // Repeated calls store the same static table again.
  return guarded([&]() -> PyObject* {
    for (PyType_Slot& slot : expression_slots) {
      if (slot.slot == Py_tp_methods) slot.pfunc = expression_method_table();
    }
    return create_wrapped_class<SharedExpression>(module, expression_spec);
  });
}

PyObject* create_normalized_expression_class(PyObject* module) {
  return create_wrapped_class<NormalizedExpression>(module, normalized_spec);
}

}  // namespace kiv::python
