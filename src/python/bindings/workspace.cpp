// The Workspace and Diagnostic classes: a project's model loaded from files or from texts
// an editor holds, and the problems found in it with their places.
#include <fmt/format.h>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/diagnostic_errors.h"
#include "bindings/packs_boundary.h"
#include "bindings/registrations.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/paths.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "workspace/symbols.h"
#include "workspace/vocabulary_check.h"
#include "workspace/workspace.h"

namespace kiv::python {
namespace {

using workspace::Diagnostic;
using workspace::SourceChange;
using workspace::Workspace;
using workspace::WorkspaceOptions;

// ---- Diagnostic ----

std::optional<workspace::Severity> severity_from_name(std::string_view name) {
  // A linear, exact, case-sensitive match against the name each of the three severities gives. Any
  // other text yields nullopt.
  for (auto severity :
       {workspace::Severity::Error, workspace::Severity::Warning, workspace::Severity::Info}) {
    if (workspace::name_of(severity) == name) return severity;
  }
  return std::nullopt;
}

// The value is read as a 64-bit unsigned number and then bounded. For example, line=4294967296
// (2**32) raises OverflowError "argument 'line': must be below 2**32", while 4294967295 passes.
bool extract_u32(PyObject* value, const char* name, uint32_t& out) {
  uint64_t wide = 0;
  if (!extract_u64(value, name, wide)) return false;
  if (wide > UINT32_MAX) {
    raise_overflow_error(std::string("argument '") + name + "': must be below 2**32");
    return false;
  }
  out = static_cast<uint32_t>(wide);
  return true;
}

PyObject* diagnostic_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"path",       "line",     "column", "end_line",
                                             "end_column", "severity", "code",   "message"};
    static constexpr Signature kSignature{"Diagnostic", kNames, 8};
    // A std::array of nulls holds the eight argument slots for the tuple/dict form of
    // parse_arguments.
    std::array<PyObject*, 8> values{};
    if (!parse_arguments(kSignature, args, kwargs, values)) return nullptr;
    Diagnostic diagnostic;
    std::string_view severity, code, message;
    // Unlike the registry's constructors, path accepts a str or any path-like object. The chain
    // stops at the first argument that fails, leaving its error set.
    if (!extract_path(values[0], "path", diagnostic.path, PathForms::StrOrPathLike) ||
        !extract_u32(values[1], "line", diagnostic.range.line) ||
        !extract_u32(values[2], "column", diagnostic.range.column) ||
        !extract_u32(values[3], "end_line", diagnostic.range.end_line) ||
        !extract_u32(values[4], "end_column", diagnostic.range.end_column) ||
        !extract_str(values[5], "severity", severity) || !extract_str(values[6], "code", code) ||
        !extract_str(values[7], "message", message)) {
      return nullptr;
    }
    auto known = severity_from_name(severity);
    // For an unknown severity the message quotes it back. For example, "fatal" raises: argument
    // 'severity': must be "error", "warning" or "info", got 'fatal'.
    if (!known) {
      return raise_value_error("argument 'severity': must be \"error\", \"warning\" or \"info\", got '" +
                               std::string(severity) + "'");
    }
    diagnostic.severity = *known;
    diagnostic.code = code;
    diagnostic.message = message;
    // wrap is given the type tp_new was called for.
    return wrap(std::move(diagnostic), type);
  });
}

// Reads the held value directly, without taking a borrow as read_workspace does.
const Diagnostic& diagnostic_of(PyObject* self) {
  return as_wrapped<Diagnostic>(self)->value;
}

PyObject* diagnostic_path(PyObject* self, void*) {
  return guarded([&] { return to_python_path(diagnostic_of(self).path); });
}
PyObject* diagnostic_line(PyObject* self, void*) {
  // The 32-bit fields are converted with PyLong_FromUnsignedLong, so every stored value comes out
  // as a non-negative int.
  return guarded([&] { return PyLong_FromUnsignedLong(diagnostic_of(self).range.line); });
}
PyObject* diagnostic_column(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromUnsignedLong(diagnostic_of(self).range.column); });
}
PyObject* diagnostic_end_line(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromUnsignedLong(diagnostic_of(self).range.end_line); });
}
PyObject* diagnostic_end_column(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromUnsignedLong(diagnostic_of(self).range.end_column); });
}
PyObject* diagnostic_severity(PyObject* self, void*) {
  return guarded([&] { return to_python_str(workspace::name_of(diagnostic_of(self).severity)); });
}
PyObject* diagnostic_code(PyObject* self, void*) {
  return guarded([&] { return to_python_str(diagnostic_of(self).code); });
}
PyObject* diagnostic_message(PyObject* self, void*) {
  return guarded([&] { return to_python_str(diagnostic_of(self).message); });
}

PyObject* diagnostic_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const Diagnostic& d = diagnostic_of(self);
    PyRef path = PyRef::steal(to_python_path(d.path));
    PyRef message = PyRef::steal(to_python_str(d.message));
    PyRef code = PyRef::steal(to_python_str(d.code));
    if (!path || !message || !code) return nullptr;
    // Path, code and message are formatted with %R, so they appear as their Python reprs. The
    // severity, a plain word, goes in raw between quotes. %u matches the uint32_t range fields.
    return PyUnicode_FromFormat(
        "Diagnostic(path=%R, line=%u, column=%u, end_line=%u, end_column=%u, "
        "severity='%s', code=%R, message=%R)",
        path.get(), d.range.line, d.range.column, d.range.end_line, d.range.end_column,
        std::string(workspace::name_of(d.severity)).c_str(), code.get(), message.get());
  });
}

PyObject* diagnostic_compare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !is_wrapped<Diagnostic>(other)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = diagnostic_of(self) == diagnostic_of(other);
    return to_python_bool((op == Py_EQ) == equal);
  });
}

Py_hash_t diagnostic_hash(PyObject* self) {
  // If the lambda throws, guarded returns -1, which tp_hash reads as an error.
  return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
    const Diagnostic& d = diagnostic_of(self);
    const std::string key =
        fmt::format("{}\n{}:{}:{}:{}\n{}\n{}\n{}", d.path, d.range.line, d.range.column, d.range.end_line,
                    d.range.end_column, workspace::name_of(d.severity), d.code, d.message);
    Py_hash_t hash = static_cast<Py_hash_t>(std::hash<std::string>{}(key));
    // A hash of -1 would read as an error, so it is mapped to -2.
    return hash == -1 ? -2 : hash;
  });
}

// Diagnostic(...) again, for pickling and copying.
PyObject* diagnostic_reduce(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const Diagnostic& d = diagnostic_of(self);
    PyRef path = PyRef::steal(to_python_path(d.path));
    PyRef severity = PyRef::steal(to_python_str(workspace::name_of(d.severity)));
    PyRef code = PyRef::steal(to_python_str(d.code));
    PyRef message = PyRef::steal(to_python_str(d.message));
    if (!path || !severity || !code || !message) return nullptr;
    // The result is (class, args), so the copy is rebuilt by calling the class with the eight
    // constructor arguments, going through diagnostic_new again. The "I" codes pass the uint32_t
    // fields as unsigned ints.
    return Py_BuildValue("O(OIIIIOOO)", reinterpret_cast<PyObject*>(Py_TYPE(self)), path.get(), d.range.line,
                         d.range.column, d.range.end_line, d.range.end_column, severity.get(), code.get(),
                         message.get());
  });
}

// All eight attributes are read-only, matching the eight constructor arguments.
PyGetSetDef diagnostic_getters[] = {
    {"path", diagnostic_path, nullptr, "The file the problem is in.", nullptr},
    {"line", diagnostic_line, nullptr, "The line where the problem starts, counted from 1.", nullptr},
    {"column", diagnostic_column, nullptr, "The column where it starts, counted from 1 in characters.",
     nullptr},
    {"end_line", diagnostic_end_line, nullptr, "The line where the problem ends.", nullptr},
    {"end_column", diagnostic_end_column, nullptr,
     "The column just after the problem's last character (equal to `column` for a point).", nullptr},
    {"severity", diagnostic_severity, nullptr, "\"error\", \"warning\" or \"info\".", nullptr},
    {"code", diagnostic_code, nullptr, "A stable snake_case word naming the kind of problem.", nullptr},
    {"message", diagnostic_message, nullptr, "What is wrong, in the system's words.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef diagnostic_methods[] = {
    {"__reduce__", reinterpret_cast<PyCFunction>(diagnostic_reduce), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot diagnostic_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("Diagnostic(path, line, column, end_line, end_column, severity, code, message)\n"
                       "--\n\n"
                       "A problem in a workspace, with its place: the file, the lines and columns\n"
                       "(counted from 1, columns in characters) where it starts and just after\n"
                       "where it ends, its severity, a stable code and the message.")},
    {Py_tp_new, reinterpret_cast<void*>(diagnostic_new)},
    {Py_tp_getset, diagnostic_getters},
    {Py_tp_methods, diagnostic_methods},
    {Py_tp_repr, reinterpret_cast<void*>(diagnostic_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(diagnostic_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(diagnostic_hash)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Diagnostic>)},
    {0, nullptr},
};

// Diagnostic is instantiable, since its spec does not disallow it and it has a tp_new slot.
PyType_Spec diagnostic_spec = {"kiv_dsl.Diagnostic", sizeof(Wrapped<Diagnostic>), 0, Py_TPFLAGS_DEFAULT,
                               diagnostic_slots};

// ---- Workspace ----

// A workspace and the Graph object handed out for it, made on first use.
struct WorkspaceHandle {
  // The workspace itself. Only workspace_graph reaches it through a non-const path, to take its
  // graph.
  Workspace workspace;
  // Null until the graph attribute is first read. After that it holds the Graph object, so every
  // later access returns this same object.
  PyRef graph;
};

using WorkspaceObject = Wrapped<WorkspaceHandle>;

// Runs `read` on the workspace under a read lock.
template <class Read>
PyObject* read_workspace(PyObject* self, Read&& read) {
  // `read` runs only while the read borrow is held. If the borrow cannot be taken, the call
  // returns nullptr. `read` gets a const Workspace, so it cannot touch the cached graph.
  return guarded([&]() -> PyObject* {
    WorkspaceObject* object = as_wrapped<WorkspaceHandle>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    return read(static_cast<const Workspace&>(object->value.workspace));
  });
}

// The optional `jobs` argument: None for one thread per available processor, else at
// least 1.
bool extract_jobs(PyObject* value, size_t& out) {
  // nullptr means the argument was omitted (the caller's value slots start null), and it is
  // handled like None. Both leave `out` as it was.
  if (value == nullptr || value == Py_None) return true;
  if (!extract_size(value, "jobs", out)) return false;
  // Zero threads is rejected. For example, jobs=0 raises ValueError "argument 'jobs': must be at
  // least 1, got 0". jobs=1 loads on a single thread.
  if (out == 0) {
    raise_value_error("argument 'jobs': must be at least 1, got 0");
    return false;
  }
  return true;
}

PyObject* wrap_workspace(Workspace workspace) {
  // Each new workspace starts with an empty graph slot, so its Graph is made on its own first
  // access.
  return wrap(WorkspaceHandle{std::move(workspace), PyRef()});
}

// One path, or a list or tuple of paths.
bool extract_paths(PyObject* value, const char* name, std::vector<std::string>& out) {
  // Only a list or tuple counts as many paths. Any other value, a str included, is taken as one
  // path.
  if (PyList_Check(value) || PyTuple_Check(value)) {
    // PySequence_Fast gives back the list or tuple itself, so the items can be read by index.
    PyRef items = PyRef::steal(PySequence_Fast(value, name));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
      std::string path;
      // An error about an item names the whole argument, not the item's position. Paths already
      // extracted stay in `out`.
      if (!extract_path(PySequence_Fast_GET_ITEM(items.get(), i), name, path, PathForms::StrOrPathLike))
        return false;
      out.push_back(std::move(path));
    }
    return true;
  }
  std::string path;
  if (!extract_path(value, name, path, PathForms::StrOrPathLike)) return false;
  out.push_back(std::move(path));
  return true;
}

bool extract_optional_path(PyObject* value, const char* name, std::optional<std::string>& out) {
  if (value == nullptr || value == Py_None) return true;
  std::string path;
  if (!extract_path(value, name, path, PathForms::StrOrPathLike)) return false;
  out = std::move(path);
  return true;
}

// Calls `each(path, text_or_null)` for the items of a mapping; `allow_none` admits None
// as a value.
template <class Each>
bool for_each_source(PyObject* mapping, const char* name, bool allow_none, Each&& each) {
  // A dict, or any object with an `items` attribute, is accepted. PyMapping_Items then gives a
  // list of its items.
  if (!PyDict_Check(mapping) && !PyObject_HasAttrString(mapping, "items")) {
    raise_argument_type_error(name, "a mapping of paths to source texts", mapping);
    return false;
  }
  PyRef items = PyRef::steal(PyMapping_Items(mapping));
  if (!items) return false;
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // An item that is not a (key, value) pair raises the same TypeError as a value that is no
    // mapping at all.
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
      raise_argument_type_error(name, "a mapping of paths to source texts", mapping);
      return false;
    }
    std::string path;
    if (!extract_path(PyTuple_GET_ITEM(item, 0), name, path, PathForms::StrOrPathLike)) return false;
    PyObject* text_object = PyTuple_GET_ITEM(item, 1);
    // None is passed on as nullopt only when allow_none is true. Otherwise None fails extract_str
    // with a TypeError.
    if (allow_none && text_object == Py_None) {
      each(std::move(path), std::nullopt);
      continue;
    }
    std::string_view text;
    // `text` views the Python str held by `items`, so each callback must copy it before this
    // function returns.
    if (!extract_str(text_object, name, text)) return false;
    each(std::move(path), std::optional<std::string_view>(text));
  }
  return true;
}

PyObject* workspace_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"path_or_paths", "registry", "jobs"};
    static constexpr Signature kSignature{"load", kNames, 1};
    // The slots start null so that an omitted registry or jobs reads as nullptr, which the
    // extractors treat like None.
    PyObject* values[3] = {};
    std::vector<std::string> inputs;
    WorkspaceOptions options;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_paths(values[0], "path_or_paths", inputs) ||
        !extract_optional_path(values[1], "registry", options.registry_path) ||
        !extract_jobs(values[2], options.jobs)) {
      return nullptr;
    }
    // Workspace::load returns a Workspace, not an error. Problems with the files end up as
    // diagnostics of the result.
    return wrap_workspace(
        without_gil([&] { return Workspace::load(std::move(inputs), std::move(options)); }));
  });
}

PyObject* workspace_from_sources(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"sources", "root", "jobs"};
    static constexpr Signature kSignature{"from_sources", kNames, 1};
    PyObject* values[3] = {};
    WorkspaceOptions options;
    std::vector<std::pair<std::string, std::string>> sources;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !for_each_source(values[0], "sources", false,
                         [&](std::string path, std::optional<std::string_view> text) {
                           // Dereferencing `text` is sound here because allow_none is false, so
                           // the callback never receives nullopt.
                           sources.emplace_back(std::move(path), std::string(*text));
                         }) ||
        !extract_optional_path(values[1], "root", options.root) || !extract_jobs(values[2], options.jobs)) {
      return nullptr;
    }
    return wrap_workspace(
        without_gil([&] { return Workspace::from_sources(std::move(sources), std::move(options)); }));
  });
}

PyObject* workspace_with_sources(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"changes"};
    static constexpr Signature kSignature{"with_sources", kNames, 1};
    PyObject* values[1] = {};
    std::vector<SourceChange> changes;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !for_each_source(
            values[0], "changes", true, [&](std::string path, std::optional<std::string_view> text) {
              // None becomes nullopt in the change, which asks for that file's removal.
              changes.push_back(
                  SourceChange{std::move(path), text ? std::optional<std::string>(*text) : std::nullopt});
            })) {
      return nullptr;
    }
    // with_changes runs under this workspace's read borrow and without the GIL. The result is a
    // new, separately wrapped workspace, and `self` is left as it was.
    return read_workspace(self, [&](const Workspace& workspace) {
      return wrap_workspace(without_gil([&] { return workspace.with_changes(changes); }));
    });
  });
}

PyObject* new_diagnostic_list(const std::vector<Diagnostic>& diagnostics) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    // Each diagnostic is copied into its own Diagnostic object. The list is independent of the
    // workspace.
    PyObject* item = wrap(Diagnostic(diagnostics[i]));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* workspace_check_vocabulary(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json", "options_json"};
    static constexpr Signature kSignature{"check_vocabulary", kNames, 1};
    PyObject* values[2] = {};
    std::string_view pack_text;
    std::optional<std::string_view> options_text;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_str(values[0], "pack_json", pack_text) ||
        !extract_optional_str(values[1], "options_json", options_text)) {
      return nullptr;
    }
    return read_workspace(self, [&](const Workspace& workspace) -> PyObject* {
      // Both JSON texts are parsed and the check is run without the GIL. The views stay valid
      // because the argument objects outlive this call.
      auto found = without_gil([&]() -> std::expected<std::vector<Diagnostic>, std::string> {
        auto pack = read_record<packs::SemanticPack>(pack_text, "Invalid pack JSON: ");
        if (!pack) return std::unexpected(std::move(pack.error()));
        // An omitted options_json is read as "{}".
        auto options =
            read_record<packs::ValidationOptions>(options_text.value_or("{}"), "Invalid options JSON: ");
        if (!options) return std::unexpected(std::move(options.error()));
        return workspace::check_vocabulary(workspace, *pack, *options);
      });
      // A parse failure comes back as its prefixed text, for example "Invalid pack JSON: ...", and
      // is raised as ValueError.
      if (!found) return raise_value_error(found.error());
      return new_diagnostic_list(*found);
    });
  });
}

// (line, column, end_line, end_column)
PyObject* range_tuple(const workspace::SourceRange& range) {
  // The "I" codes pass the four uint32_t fields as unsigned ints.
  return Py_BuildValue("(IIII)", range.line, range.column, range.end_line, range.end_column);
}

// Takes over `value`. A null value, left by a failed conversion, makes it return false without
// calling into Python with an error pending.
bool put_item(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject* symbol_dict(const workspace::Symbol& symbol) {
  PyRef dict = PyRef::steal(PyDict_New());
  // The chain stops at the first failed put_item. The partly filled dict is then dropped by its
  // PyRef.
  if (!dict || !put_item(dict.get(), "path", to_python_path(symbol.path)) ||
      !put_item(dict.get(), "kind", to_python_str(workspace::name_of(symbol.kind))) ||
      !put_item(dict.get(), "name", to_python_str(symbol.name)) ||
      !put_item(dict.get(), "namespace", to_python_str(symbol.namespace_name)) ||
      !put_item(dict.get(), "id", symbol.id.empty() ? Py_NewRef(Py_None) : to_python_str(symbol.id)) ||
      !put_item(dict.get(), "range", range_tuple(symbol.range)) ||
      !put_item(dict.get(), "name_range", range_tuple(symbol.name_range))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* reference_dict(const workspace::Reference& reference) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put_item(dict.get(), "path", to_python_path(reference.path)) ||
      !put_item(dict.get(), "range", range_tuple(reference.range)) ||
      !put_item(dict.get(), "kind", to_python_str(workspace::name_of(reference.kind))) ||
      !put_item(dict.get(), "name", to_python_str(reference.name)) ||
      !put_item(dict.get(), "target_id", to_python_str(reference.target_id))) {
    return nullptr;
  }
  return dict.release();
}

template <class Record, class Convert>
PyObject* list_of_records(const std::vector<Record>& records, Convert convert) {
  // The list is pre-sized and filled like new_diagnostic_list. A failed conversion drops the list
  // along with its still-empty slots.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    PyObject* item = convert(records[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// The optional `path` argument of symbols and references.
bool parse_path_filter(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::optional<std::string>& path) {
  static constexpr const char* kNames[] = {"path"};
  const Signature signature{function, kNames, 0};
  // The slot starts null, so an omitted path reads as nullptr and means no filter.
  PyObject* values[1] = {};
  return parse_arguments(signature, args, nargs, kwnames, values) &&
         extract_optional_path(values[0], "path", path);
}

PyObject* workspace_symbols(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string> path;
    if (!parse_path_filter("symbols", args, nargs, kwnames, path)) return nullptr;
    return read_workspace(self, [&](const Workspace& workspace) {
      // symbols_of runs without the GIL. The records are converted to dicts after it returns, with
      // the GIL held again.
      return list_of_records(without_gil([&] { return workspace::symbols_of(workspace, path); }),
                             symbol_dict);
    });
  });
}

PyObject* workspace_references(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string> path;
    if (!parse_path_filter("references", args, nargs, kwnames, path)) return nullptr;
    return read_workspace(self, [&](const Workspace& workspace) {
      return list_of_records(without_gil([&] { return workspace::references_of(workspace, path); }),
                             reference_dict);
    });
  });
}

PyObject* workspace_reload(PyObject* self, PyObject*) {
  return read_workspace(self, [&](const Workspace& workspace) {
    // Like with_sources, reload builds a new workspace without the GIL and leaves this one
    // unchanged.
    return wrap_workspace(without_gil([&] { return workspace.reload(); }));
  });
}

PyObject* workspace_files(PyObject* self, void*) {
  return read_workspace(self, [&](const Workspace& workspace) -> PyObject* {
    const auto& files = workspace.parsed_files();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(files.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < files.size(); ++i) {
      // parsed_files holds pointers, so each path is read through `->`.
      PyObject* path = to_python_path(files[i]->path);
      if (path == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), path);
    }
    return list.release();
  });
}

PyObject* workspace_diagnostics(PyObject* self, void*) {
  return read_workspace(
      self, [](const Workspace& workspace) { return new_diagnostic_list(workspace.diagnostics()); });
}

PyObject* workspace_ok(PyObject* self, void*) {
  return read_workspace(self, [](const Workspace& workspace) { return to_python_bool(workspace.ok()); });
}

// "Workspace has 2 errors: a.kiv:1:7: expected name; b.kiv:3:1: Undefined entity: X".
std::string errors_text(const Workspace& workspace) {
  // Only diagnostics of severity Error are kept; warnings and info are left out of the text.
  std::vector<const Diagnostic*> errors;
  for (const Diagnostic& diagnostic : workspace.diagnostics()) {
    if (diagnostic.severity == workspace::Severity::Error) errors.push_back(&diagnostic);
  }
  // At most three errors are spelled out. For example, with 5 errors the text is "Workspace has 5
  // errors: e1; e2; e3; ...". With 1 error it reads "1 error" without the plural s.
  constexpr size_t kShown = 3;
  std::string text = fmt::format("Workspace has {} error{}: ", errors.size(), errors.size() == 1 ? "" : "s");
  for (size_t i = 0; i < errors.size() && i < kShown; ++i) {
    if (i > 0) text += "; ";
    text += fmt::format("{}:{}:{}: {}", errors[i]->path, errors[i]->range.line, errors[i]->range.column,
                        errors[i]->message);
  }
  if (errors.size() > kShown) text += "; ...";
  return text;
}

PyObject* workspace_graph(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    WorkspaceObject* object = as_wrapped<WorkspaceHandle>(self);
    // A write borrow, because this getter may store the graph in the handle.
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    WorkspaceHandle& handle = object->value;
    if (!handle.graph) {
      // take_graph yields nothing when the graph cannot be given. Nothing is cached then, so the
      // next access calls take_graph again.
      std::optional<graph::Graph> graph = handle.workspace.take_graph();
      if (!graph) return raise_value_error(errors_text(handle.workspace));
      PyObject* made = wrap(std::move(*graph));
      if (made == nullptr) return nullptr;
      handle.graph = PyRef::steal(made);
    }
    // Returns a new reference to the cached object, while the handle keeps its own.
    return PyRef::borrow(handle.graph.get()).release();
  });
}

PyObject* workspace_repr(PyObject* self) {
  return read_workspace(self, [](const Workspace& workspace) {
    // Info diagnostics count toward neither number.
    size_t errors = 0, warnings = 0;
    for (const Diagnostic& diagnostic : workspace.diagnostics()) {
      if (diagnostic.severity == workspace::Severity::Error) ++errors;
      if (diagnostic.severity == workspace::Severity::Warning) ++warnings;
    }
    return to_python_str(fmt::format("Workspace(files={}, errors={}, warnings={})",
                                     workspace.parsed_files().size(), errors, warnings));
  });
}

// Flags shared by the two static constructors, which receive no instance.
constexpr int kStatic = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef workspace_methods[] = {
    {"load", fastcall_function(workspace_load), kStatic,
     "load(path_or_paths, registry=None, jobs=None)\n--\n\n"
     "Load a workspace from disk: a folder (every \"*.kiv\" file below it, folders whose\n"
     "name starts with \".\" skipped), a file, or a list of either. `registry` names a\n"
     "\".kiv-registry.toml\" to use instead of the one discovered from the workspace's\n"
     "root folder. Problems with files (missing, unreadable, not UTF-8) are diagnostics,\n"
     "not exceptions.\n\n"
     "Files are read and parsed on `jobs` threads (None: one per available processor);\n"
     "workspaces made from it by with_sources and reload use as many. The result is the\n"
     "same for any number of threads. The GIL is released while the workspace loads.\n\n"
     "Example:\n"
     "    >>> workspace = Workspace.load(\"models\")\n"
     "    >>> for d in workspace.diagnostics:\n"
     "    ...     print(f\"{d.path}:{d.line}:{d.column}: {d.severity}[{d.code}]: {d.message}\")"},
    {"from_sources", fastcall_function(workspace_from_sources), kStatic,
     "from_sources(sources, root=None, jobs=None)\n--\n\n"
     "A workspace made of texts held in memory: `sources` maps each path to its source\n"
     "text. With `root`, relative paths are taken against it and the registry is\n"
     "discovered from it; without, every file without @namespace is in \"default\".\n"
     "The texts are parsed on `jobs` threads, as Workspace.load reads its files.\n\n"
     "Example:\n"
     "    >>> ws = Workspace.from_sources({\"a.kiv\": 'Entity \"A\"', \"b.kiv\": 'Entity \"B\"'})\n"
     "    >>> ws.ok, ws.graph.entity_count()\n"
     "    (True, 2)"},
    {"with_sources", fastcall_function(workspace_with_sources), METH_FASTCALL | METH_KEYWORDS,
     "with_sources($self, changes)\n--\n\n"
     "A new workspace with `changes` applied: each path mapped to its new text, or to None\n"
     "to remove the file. Files whose text did not change are not parsed again."},
    {"check_vocabulary", fastcall_function(workspace_check_vocabulary), METH_FASTCALL | METH_KEYWORDS,
     "check_vocabulary($self, pack_json, options_json=None)\n--\n\n"
     "Resolve every entity, resource and role name the workspace declares (and its unit\n"
     "symbols, when the pack has a unit vocabulary) against the semantic pack `pack_json`,\n"
     "and return what does not resolve cleanly as diagnostics at the names: unknown_term,\n"
     "deprecated_concept, rejected_concept, blocked_alias, ambiguous_term, proposed_concept,\n"
     "kind_mismatch, unit_mismatch. `options_json` holds validation options (mode,\n"
     "unknown_concept_policy, deprecated_policy) that choose the severities; mode \"off\"\n"
     "finds nothing. The workspace's own diagnostics are not repeated.\n\n"
     "Raises ValueError \"Invalid pack JSON: ...\" or \"Invalid options JSON: ...\"."},
    {"symbols", fastcall_function(workspace_symbols), METH_FASTCALL | METH_KEYWORDS,
     "symbols($self, path=None)\n--\n\n"
     "The declarations of every file that parsed (or of the file `path`), in file and\n"
     "source order, one dict each: path, kind (\"entity\", \"resource\", \"role\", \"flow\",\n"
     "\"relation\", \"instance\", \"pattern\", \"policy\", \"metric\", \"concept_change\",\n"
     "\"dimension\", \"unit\", \"mapping\" or \"projection\"), name, namespace, id (the id in\n"
     "the graph; None for flows, dimensions and units), range and name_range (each\n"
     "(line, column, end_line, end_column), counted from 1, the end just after the last\n"
     "character; a quoted name's range includes its quotes)."},
    {"references", fastcall_function(workspace_references), METH_FASTCALL | METH_KEYWORDS,
     "references($self, path=None)\n--\n\n"
     "Every name that refers to an entity, resource or role and resolved when the\n"
     "workspace was lowered (a flow's ends and resource, a relation's roles and via flow,\n"
     "an instance's entity type, an imported name), in file and source order, one dict\n"
     "each: path, range, kind, name (as written, without quotes) and target_id (the id of\n"
     "the declaration, as `symbols` gives it)."},
    {"reload", reinterpret_cast<PyCFunction>(workspace_reload), METH_NOARGS,
     "reload($self)\n--\n\n"
     "A new workspace with the files read from disk again (for a loaded workspace; an\n"
     "in-memory one is rebuilt as it is). Files whose text did not change are not parsed\n"
     "again."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef workspace_getters[] = {
    {"files", workspace_files, nullptr, "The paths of the source files, in load order (byte order).",
     nullptr},
    {"diagnostics", workspace_diagnostics, nullptr,
     "Every problem found, as Diagnostic objects sorted by path, line and column.", nullptr},
    {"ok", workspace_ok, nullptr, "True when no diagnostic has severity \"error\".", nullptr},
    {"graph", workspace_graph, nullptr,
     "The Graph of the whole model (the same object on every access). Raises ValueError\n"
     "naming the first errors when the workspace is not ok.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot workspace_slots[] = {
    {Py_tp_doc, const_cast<char*>("A project's model: many source files lowered into one graph, with every\n"
                                  "problem found as a Diagnostic. Made by Workspace.load or\n"
                                  "Workspace.from_sources.")},
    {Py_tp_methods, workspace_methods},
    {Py_tp_getset, workspace_getters},
    {Py_tp_repr, reinterpret_cast<void*>(workspace_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<WorkspaceHandle>)},
    {0, nullptr},
};

PyType_Spec workspace_spec = {"kiv_dsl.Workspace", sizeof(Wrapped<WorkspaceHandle>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, workspace_slots};

}  // namespace

// Raises a ValueError whose attributes mirror a Diagnostic's: path (None when empty), line,
// column, end_line, end_column, severity, code and message. It always returns nullptr. If building
// the error or setting an attribute fails, that failure's error stays set instead.
PyObject* raise_value_error_at(std::string_view text, const workspace::Diagnostic& diagnostic) {
  PyRef message = PyRef::steal(to_python_str(text));
  if (!message) return nullptr;
  PyRef error = PyRef::steal(PyObject_CallOneArg(PyExc_ValueError, message.get()));
  if (!error) return nullptr;
  PyRef path =
      diagnostic.path.empty() ? PyRef::borrow(Py_None) : PyRef::steal(to_python_path(diagnostic.path));
  // Every attribute value is converted first. A failed conversion leaves a null entry, which the
  // loop below catches before any further attribute is set.
  const std::pair<const char*, PyRef> attributes[] = {
      {"path", std::move(path)},
      {"line", PyRef::steal(PyLong_FromUnsignedLong(diagnostic.range.line))},
      {"column", PyRef::steal(PyLong_FromUnsignedLong(diagnostic.range.column))},
      {"end_line", PyRef::steal(PyLong_FromUnsignedLong(diagnostic.range.end_line))},
      {"end_column", PyRef::steal(PyLong_FromUnsignedLong(diagnostic.range.end_column))},
      {"severity", PyRef::steal(to_python_str(workspace::name_of(diagnostic.severity)))},
      {"code", PyRef::steal(to_python_str(diagnostic.code))},
      {"message", PyRef::steal(to_python_str(diagnostic.message))},
  };
  for (const auto& [name, value] : attributes) {
    if (!value || PyObject_SetAttrString(error.get(), name, value.get()) < 0) return nullptr;
  }
  // The instance itself is raised, so its attributes reach the caller.
  PyErr_SetObject(PyExc_ValueError, error.get());
  return nullptr;
}

PyObject* create_workspace_class(PyObject* module) {
  PyTypeObject* type = create_class(module, workspace_spec);
  // Records the Workspace class, which wrap_workspace's type-less wrap needs.
  WrappedClass<WorkspaceHandle>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

PyObject* create_diagnostic_class(PyObject* module) {
  PyTypeObject* type = create_class(module, diagnostic_spec);
  // Records the Diagnostic class for the type-less wrap calls in new_diagnostic_list.
  WrappedClass<Diagnostic>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace kiv::python
