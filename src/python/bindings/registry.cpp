// The NamespaceRegistry and NamespaceBinding classes. Paths cross the boundary as
// frame/paths.h describes; registry errors are raised as RuntimeError with their text.
// Registries never change once made; reading the file system happens without the GIL.
#include <optional>
#include <string>

#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/paths.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "registry/namespace_registry.h"

namespace kiv::python {

// A binding travels as its two texts; registries, tied to a project on disk, do not.
template <>
struct Travel<registry::NamespaceBinding> {
  // Bindings are small, so this specialization has encode, decode and copy run with the GIL held.
  static constexpr bool kLarge = false;
  static std::string encode(const registry::NamespaceBinding& binding) {
    // The payload is sealed under the NamespaceBinding kind: the path text first, then the
    // namespace text. decode must read them back in this same order.
    return serialization::seal(serialization::PayloadKind::NamespaceBinding,
                               [&](serialization::ByteWriter& out) {
                                 out.text(binding.path);
                                 out.text(binding.namespace_name);
                               });
  }
  static std::expected<registry::NamespaceBinding, std::string> decode(std::string_view payload) {
    return serialization::unseal(payload, serialization::PayloadKind::NamespaceBinding,
                                 [](serialization::ByteReader& in) {
                                   // The path is read before the namespace, mirroring the order
                                   // encode wrote them.
                                   std::string path = in.text();
                                   return registry::NamespaceBinding{std::move(path), in.text()};
                                 });
  }
  static registry::NamespaceBinding copy(const registry::NamespaceBinding& binding) { return binding; }
};

namespace {

using registry::NamespaceBinding;
using registry::NamespaceRegistry;

// Turns a registry error into a RuntimeError carrying its message. It returns nullptr so callers
// can return its result directly.
PyObject* raise_registry_error(const registry::RegistryError& error) {
  return raise_runtime_error(error.message);
}

// ---- NamespaceBinding ----

PyObject* binding_path(PyObject* self, void*) {
  return guarded([&] { return to_python_path(as_wrapped<NamespaceBinding>(self)->value.path); });
}

PyObject* binding_namespace(PyObject* self, void*) {
  return guarded([&] { return to_python_str(as_wrapped<NamespaceBinding>(self)->value.namespace_name); });
}

// Both attributes are read-only (no setter), so a binding cannot be changed from Python.
PyGetSetDef binding_getters[] = {
    {"path", binding_path, nullptr, "The file's absolute path under the registry's root.", nullptr},
    {"namespace", binding_namespace, nullptr, "The namespace the file belongs to.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no tp_new slot and the spec disallows instantiation. Bindings therefore appear only as
// C++ wraps them: from resolve_files, or through the travel methods (_from_pickle, __copy__,
// __deepcopy__).
PyType_Slot binding_slots[] = {
    {Py_tp_doc, const_cast<char*>("One file of a project bound to its namespace, as listed by "
                                  "NamespaceRegistry.resolve_files.")},
    {Py_tp_getset, binding_getters},
    {Py_tp_methods, travel_methods<NamespaceBinding>},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<NamespaceBinding>)},
    {0, nullptr},
};

// The object size is that of Wrapped<NamespaceBinding>, so the binding value is stored inside the
// Python object.
PyType_Spec binding_spec = {"kiv_dsl.NamespaceBinding", sizeof(Wrapped<NamespaceBinding>), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, binding_slots};

// ---- NamespaceRegistry ----

// The single `path` argument of the two static constructors.
bool parse_path_argument(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         std::string& path) {
  // The signature is built on each call from the caller's name, so argument errors name from_file
  // or discover.
  static constexpr const char* kNames[] = {"path"};
  const Signature signature{function, kNames, 1};
  PyObject* values[1];
  // Because of the short-circuit, extract_path only runs when parsing succeeded and values[0] has
  // been filled.
  return parse_arguments(signature, args, nargs, kwnames, values) && extract_path(values[0], "path", path);
}

PyObject* registry_from_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::string path;
    if (!parse_path_argument("from_file", args, nargs, kwnames, path)) return nullptr;
    // The file is read without the GIL. The lambda touches only the C++ string `path`, never a
    // Python object.
    auto loaded = without_gil([&] { return NamespaceRegistry::from_file(path); });
    if (!loaded) return raise_registry_error(loaded.error());
    // The loaded registry is moved into a new NamespaceRegistry object. This type-less wrap relies
    // on the class recorded by create_namespace_registry_class.
    return wrap(std::move(*loaded));
  });
}

PyObject* registry_discover(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::string path;
    if (!parse_path_argument("discover", args, nargs, kwnames, path)) return nullptr;
    // discover yields an error, an empty result, or a registry. An error becomes RuntimeError, an
    // empty result becomes None (nothing found up to the file-system root), and a registry is
    // wrapped.
    auto found = without_gil([&] { return NamespaceRegistry::discover(path); });
    if (!found) return raise_registry_error(found.error());
    if (!*found) Py_RETURN_NONE;
    return wrap(std::move(**found));
  });
}

PyObject* registry_namespace_for(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"path", "fail_on_ambiguity"};
    static constexpr Signature kSignature{"namespace_for", kNames, 2};
    PyObject* values[2];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    std::string path;
    bool fail_on_ambiguity = false;
    if (!extract_path(values[0], "path", path) ||
        !extract_bool(values[1], "fail_on_ambiguity", fail_on_ambiguity)) {
      return nullptr;
    }
    // Unlike from_file and resolve_files, namespace_for runs with the GIL held.
    auto name = as_wrapped<NamespaceRegistry>(self)->value.namespace_for(path, fail_on_ambiguity);
    if (!name) return raise_registry_error(name.error());
    return to_python_str(*name);
  });
}

PyObject* registry_resolve_files(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"fail_on_ambiguity"};
    static constexpr Signature kSignature{"resolve_files", kNames, 1};
    PyObject* values[1];
    // fail_on_ambiguity is read with extract_bool, so it must be given as a bool value.
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    bool fail_on_ambiguity = false;
    if (!extract_bool(values[0], "fail_on_ambiguity", fail_on_ambiguity)) return nullptr;
    // The reference is taken while the GIL is held, because as_wrapped reads the Python object.
    // Only the C++ registry is used after the GIL is released.
    const NamespaceRegistry& registry = as_wrapped<NamespaceRegistry>(self)->value;
    auto bindings = without_gil([&] { return registry.resolve_files(fail_on_ambiguity); });
    if (!bindings) return raise_registry_error(bindings.error());
    // The list is created at its final size, and each slot is filled by PyList_SET_ITEM, which
    // takes over the new reference. If a wrap fails midway, the PyRef drops the list; its
    // still-empty slots are null, which list deallocation tolerates.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(bindings->size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < bindings->size(); ++i) {
      // Each binding is moved out of the vector, since the vector is discarded once this call
      // returns.
      PyObject* binding = wrap(std::move((*bindings)[i]));
      if (binding == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), binding);
    }
    return list.release();
  });
}

PyObject* registry_root(PyObject* self, void*) {
  return guarded([&] { return to_python_path(as_wrapped<NamespaceRegistry>(self)->value.root()); });
}

PyObject* registry_default_namespace(PyObject* self, void*) {
  return guarded(
      [&] { return to_python_str(as_wrapped<NamespaceRegistry>(self)->value.default_namespace()); });
}

// The two constructors carry METH_STATIC, so their first parameter receives no instance and is
// ignored.
PyMethodDef registry_methods[] = {
    {"from_file", fastcall_function(registry_from_file), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_file(path)\n--\n\n"
     "Load the registry file at `path`; the directory that holds it becomes the root.\n\n"
     "Raises RuntimeError when the file cannot be read or is not a valid registry."},
    {"discover", fastcall_function(registry_discover), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "discover(path)\n--\n\n"
     "Load the first \".kiv-registry.toml\" found in `path` (or, for a file, its directory)\n"
     "and its ancestors up to the file-system root; None when there is none.\n\n"
     "Raises RuntimeError when `path` cannot be resolved or the file found is invalid."},
    {"namespace_for", fastcall_function(registry_namespace_for), METH_FASTCALL | METH_KEYWORDS,
     "namespace_for($self, path, fail_on_ambiguity)\n--\n\n"
     "The namespace of one file; a relative `path` is taken relative to the root.\n\n"
     "Paths outside the root and paths no pattern claims get the default namespace. Where\n"
     "namespaces of equal specificity claim the file, the alphabetically first wins, or\n"
     "RuntimeError is raised when `fail_on_ambiguity` is true."},
    {"resolve_files", fastcall_function(registry_resolve_files), METH_FASTCALL | METH_KEYWORDS,
     "resolve_files($self, fail_on_ambiguity)\n--\n\n"
     "Every regular file under the root that a pattern selects, bound to its namespace and\n"
     "sorted by path. Symbolic links are not followed.\n\n"
     "Raises RuntimeError when the tree cannot be read, or on an ambiguously claimed file\n"
     "when `fail_on_ambiguity` is true."},
    {nullptr, nullptr, 0, nullptr},
};

// Both getters are read-only views of the C++ registry; neither takes a borrow.
PyGetSetDef registry_getters[] = {
    {"root", registry_root, nullptr, "The absolute, canonical directory that holds the registry file.",
     nullptr},
    {"default_namespace", registry_default_namespace, nullptr,
     "The namespace of files that no pattern claims.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No tp_new: a registry can only come from from_file, discover, or the wrap calls above.
PyType_Slot registry_slots[] = {
    {Py_tp_doc, const_cast<char*>("A project's namespace registry (\".kiv-registry.toml\"), made by "
                                  "NamespaceRegistry.from_file or NamespaceRegistry.discover.")},
    {Py_tp_methods, registry_methods},
    {Py_tp_getset, registry_getters},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<NamespaceRegistry>)},
    {0, nullptr},
};

PyType_Spec registry_spec = {"kiv_dsl.NamespaceRegistry", sizeof(Wrapped<NamespaceRegistry>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, registry_slots};

}  // namespace

// Records the new class in WrappedClass<NamespaceRegistry>::type, the class that the type-less
// wrap calls in from_file and discover depend on.
PyObject* create_namespace_registry_class(PyObject* module) {
  PyTypeObject* type = create_class(module, registry_spec);
  WrappedClass<NamespaceRegistry>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

// Likewise records the binding class, which resolve_files and the travel methods wrap values into.
PyObject* create_namespace_binding_class(PyObject* module) {
  PyTypeObject* type = create_class(module, binding_spec);
  WrappedClass<NamespaceBinding>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace kiv::python
