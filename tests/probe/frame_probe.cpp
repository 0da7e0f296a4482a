// A test-only extension module, `_kiv_frame_probe`, that exposes the module frame's
// machinery (argument parsing, conversions, enumeration classes, borrow guards, internal
// error handling) directly, so the test suite can check it independently of the
// published classes that use it.
#include "frame/py_ref.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "frame/args.h"
#include "frame/classes.h"
#include "frame/enum_class.h"
#include "frame/errors.h"
#include "frame/json_convert.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "util/json.h"

namespace kiv::python {
namespace {

using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Fast-call functions have a different signature from PyCFunction, but PyMethodDef stores them as
// PyCFunction and the flags tell CPython how to call them. The cast goes through a plain function
// pointer type to avoid warnings about casting between unrelated function types.
PyCFunction as_cfunction(FastFunction function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Parses the one parameter named "value" for the probe functions, using the given function name in
// messages. It returns nullptr when parsing fails, and callers pass that on unchanged.
PyObject* single_argument(const char* function, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  static constexpr const char* kNames[] = {"value"};
  Signature signature{function, kNames, 1};
  PyObject* values[1];
  if (!parse_arguments(signature, args, nargs, kwnames, values)) return nullptr;
  return values[0];
}

// The argument is converted to a Json value and written back as compact text. A failed conversion
// returns nullptr, which is passed through.
PyObject* to_json_literal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* value = single_argument("to_json_literal", args, nargs, kwnames);
    if (value == nullptr) return nullptr;
    auto json = json_from_python_literal(value);
    if (!json) return nullptr;
    return to_python_str(util::write_json_compact(*json));
  });
}

PyObject* to_json_general(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* value = single_argument("to_json_general", args, nargs, kwnames);
    if (value == nullptr) return nullptr;
    auto json = json_from_python_general(value);
    if (!json) return nullptr;
    return to_python_str(util::write_json_compact(*json));
  });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* value = single_argument("from_json", args, nargs, kwnames);
    if (value == nullptr) return nullptr;
    std::string_view text;
    if (!extract_str(value, "value", text)) return nullptr;
    auto json = util::parse_json(text);
    // A parse failure is reported through raise_value_error with the parser's own message.
    if (!json) return raise_value_error(json.error().message);
    return json_to_python(*json);
  });
}

// A value nested `depth` arrays deep, built without recursion.
PyObject* deep_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* value = single_argument("deep_json", args, nargs, kwnames);
    if (value == nullptr) return nullptr;
    size_t depth = 0;
    if (!extract_size(value, "value", depth)) return nullptr;
    util::Json root = util::Json::array();
    util::Json* innermost = &root;
    // The loop starts at level 1, so depth 0 and depth 1 both give a single empty list. Depth 3
    // pushes twice and gives [[[]]].
    for (size_t level = 1; level < depth; ++level) {
      innermost->push_back(util::Json::array());
      // Each array receives exactly one element, so the pointer to it stays valid while deeper
      // levels are added below it.
      innermost = &innermost->back();
    }
    return json_to_python(root);
  });
}

PyObject* signature_probe(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"text", "label", "flag", "size", "ratio"};
    // The five names have one required parameter. Optional slots 2 to 4 are checked for null
    // before extraction, so an omitted argument keeps its local default.
    static constexpr Signature kSignature{"signature_probe", kNames, 1};
    PyObject* values[5];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    std::string_view text;
    std::optional<std::string_view> label;
    bool flag = false;
    size_t size = 0;
    double ratio = 0;
    if (!extract_str(values[0], "text", text) || !extract_optional_str(values[1], "label", label) ||
        (values[2] && !extract_bool(values[2], "flag", flag)) ||
        (values[3] && !extract_size(values[3], "size", size)) ||
        (values[4] && !extract_double(values[4], "ratio", ratio))) {
      return nullptr;
    }
    // N hands the newly created objects to the tuple. O adds the tuple's own reference to label,
    // so label_object still releases its reference afterwards.
    PyRef label_object = PyRef::steal(label ? to_python_str(*label) : Py_NewRef(Py_None));
    return Py_BuildValue("(NONNd)", to_python_str(text), label_object.get(), to_python_bool(flag),
                         PyLong_FromSize_t(size), ratio);
  });
}

PyObject* raise_internal(PyObject*, PyObject*) {
  // The callable always throws, which lets tests see what guarded does with a C++ exception
  // escaping it.
  return guarded([]() -> PyObject* { throw std::runtime_error("probe failure"); });
}

// ---- A cell that calls back into Python while it holds a borrow ----

struct Cell {
  int64_t value = 0;
};

PyObject* cell_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"value"};
    static constexpr Signature kSignature{"Cell", kNames, 1};
    PyObject* values[1];
    if (!parse_arguments(kSignature, args, kwargs, values)) return nullptr;
    int64_t value = 0;
    if (!extract_i64(values[0], "value", value)) return nullptr;
    return wrap(Cell{value}, type);
  });
}

PyObject* cell_read(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    // The read borrow lives until the lambda returns, so it covers the whole callback. If the
    // callback reaches this cell again, the borrow rules decide the outcome.
    ReadBorrow borrow(as_wrapped<Cell>(self)->borrow);
    if (!borrow.ok()) return nullptr;
    return PyObject_CallNoArgs(callback);
  });
}

PyObject* cell_write(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    // The write borrow is held across the callback, so a callback that touches the cell again
    // meets an active write borrow.
    WriteBorrow borrow(as_wrapped<Cell>(self)->borrow);
    if (!borrow.ok()) return nullptr;
    PyRef result = PyRef::steal(PyObject_CallNoArgs(callback));
    if (!result) return nullptr;
    // The increment runs only after a successful callback. If the callback raises, the value stays
    // unchanged.
    as_wrapped<Cell>(self)->value.value += 1;
    return result.release();
  });
}

// The getter also takes a read borrow, so reading .value from inside a write callback goes through
// the borrow check.
PyObject* cell_value(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    ReadBorrow borrow(as_wrapped<Cell>(self)->borrow);
    if (!borrow.ok()) return nullptr;
    return PyLong_FromLongLong(as_wrapped<Cell>(self)->value.value);
  });
}

PyMethodDef cell_methods[] = {
    {"read", cell_read, METH_O, "read($self, callback)\n--\n\n"},
    {"write", cell_write, METH_O, "write($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef cell_getters[] = {
    {"value", cell_value, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot cell_slots[] = {
    {Py_tp_doc, const_cast<char*>("Cell(value)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(cell_new)},
    {Py_tp_methods, cell_methods},
    {Py_tp_getset, cell_getters},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Cell>)},
    {0, nullptr},
};

// The size reserves room for the whole Wrapped<Cell>. Without Py_TPFLAGS_BASETYPE, Python code
// cannot subclass Cell.
PyType_Spec cell_spec = {"_kiv_frame_probe.Cell", sizeof(Wrapped<Cell>), 0, Py_TPFLAGS_DEFAULT, cell_slots};

PyMethodDef probe_functions[] = {
    {"to_json_literal", as_cfunction(to_json_literal), METH_FASTCALL | METH_KEYWORDS,
     "to_json_literal(value)\n--\n\n"},
    {"to_json_general", as_cfunction(to_json_general), METH_FASTCALL | METH_KEYWORDS,
     "to_json_general(value)\n--\n\n"},
    {"from_json", as_cfunction(from_json), METH_FASTCALL | METH_KEYWORDS, "from_json(value)\n--\n\n"},
    {"deep_json", as_cfunction(deep_json), METH_FASTCALL | METH_KEYWORDS, "deep_json(value)\n--\n\n"},
    {"signature_probe", as_cfunction(signature_probe), METH_FASTCALL | METH_KEYWORDS,
     "signature_probe(text, label=None, flag=False, size=0, ratio=0.0)\n--\n\n"},
    {"raise_internal", raise_internal, METH_NOARGS, "raise_internal()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 declares that the module keeps global state and cannot be used in
// sub-interpreters.
PyModuleDef probe_definition = {
    PyModuleDef_HEAD_INIT, "_kiv_frame_probe", "", -1, probe_functions, nullptr, nullptr, nullptr, nullptr,
};

PyObject* create_probe() {
  PyRef module = PyRef::steal(PyModule_Create(&probe_definition));
  if (!module) return nullptr;
  PyTypeObject* cell = create_class(module.get(), cell_spec);
  if (cell == nullptr) return nullptr;
  // The class is recorded in a static slot shared by the whole process, not in state kept per
  // module.
  WrappedClass<Cell>::type = cell;
  // PyModule_AddObject steals the reference only when it succeeds, so the failure branch drops it
  // here.
  if (PyModule_AddObject(module.get(), "Cell", reinterpret_cast<PyObject*>(cell)) < 0) {
    Py_DECREF(cell);
    return nullptr;
  }
  static constexpr std::string_view kColors[] = {"Red", "Green", "Blue"};
  PyTypeObject* color = create_enum_class(module.get(), {"_kiv_frame_probe.Color", nullptr, kColors});
  if (color == nullptr) return nullptr;
  if (PyModule_AddObject(module.get(), "Color", reinterpret_cast<PyObject*>(color)) < 0) {
    Py_DECREF(color);
    return nullptr;
  }
  return module.release();
}

}  // namespace
}  // namespace kiv::python

PyMODINIT_FUNC PyInit__kiv_frame_probe() {
  // Module creation runs inside guarded, the same way every other entry point in this module does.
  return kiv::python::guarded([] { return kiv::python::create_probe(); });
}
