// The Graph class's interchange methods: export_calm, the static import_calm,
// export_protobuf, and their variants for other tools: export_calm_standard, the static
// import_calm_architecture, and export_protobuf_compilable. Documents are written and
// read without the GIL.
#include <optional>
#include <string>
#include <string_view>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"
#include "interchange/calm_standard.h"
#include "interchange/export_time.h"
#include "interchange/proto_compilable.h"
#include "interchange/proto_projection.h"

namespace kiv::python {
namespace {

// Takes the read borrow before parsing, and the call takes no arguments. The export options are
// read while the GIL is still held; only the export itself runs without it.
PyObject* export_calm(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const Signature signature{"export_calm", {}, 0};
    if (!parse_arguments(signature, args, nargs, kwnames, {})) return nullptr;
    // The options are read from the environment at each call, so a changed environment takes
    // effect on the next export.
    const auto options = interchange::calm_export_options_from_environment();
    const graph::Graph& graph = object->value;
    return to_python_str(without_gil([&] { return interchange::export_calm(graph, options); }));
  });
}

// Only the InvalidJson kind gets the "Invalid JSON: " prefix; every other kind of import error is
// reported as "Import error: ".
PyObject* raise_import_error(const interchange::CalmImportError& error) {
  const bool not_json = error.kind == interchange::CalmImportError::Kind::InvalidJson;
  return raise_value_error((not_json ? "Invalid JSON: " : "Import error: ") + error.message);
}

// A static method taking the document text as `calm_json` and reading it with `import`.
template <class Import>
PyObject* import_document(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                          Import import) {
  // The signature is built from `name` at each call, so argument errors name the calling method,
  // either import_calm or import_calm_architecture.
  static constexpr const char* kNames[] = {"calm_json"};
  const Signature signature{name, kNames, 1};
  PyObject* values[1] = {};
  std::string_view text;
  if (!parse_arguments(signature, args, nargs, kwnames, values) ||
      !extract_str(values[0], "calm_json", text)) {
    return nullptr;
  }
  // Parsing and building the graph run without the GIL; the result is moved, not copied, into a
  // new Graph object, or its error is raised as ValueError.
  auto graph = without_gil([&] { return import(text); });
  if (!graph) return raise_import_error(graph.error());
  return wrap(std::move(*graph));
}

// The first parameter is unused because the method is registered as METH_STATIC.
PyObject* import_calm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    return import_document("import_calm", args, nargs, kwnames, interchange::import_calm);
  });
}

PyObject* import_calm_architecture(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    return import_document("import_calm_architecture", args, nargs, kwnames,
                           interchange::import_calm_architecture);
  });
}

// Both a bad `version` type and an unsupported release raise before the GIL is released, so an
// export always runs with a release it knows.
PyObject* export_calm_standard(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    static constexpr const char* kNames[] = {"version"};
    const Signature signature{"export_calm_standard", kNames, 0};
    PyObject* values[1] = {};
    // Used when `version` is not passed; a passed value replaces it only after it has been
    // extracted as a str.
    std::string_view version = "1.2";
    if (!parse_arguments(signature, args, nargs, kwnames, values) ||
        (values[0] != nullptr && !extract_str(values[0], "version", version))) {
      return nullptr;
    }
    // Maps the text to a known release; nullopt means the text names no release that is supported,
    // and the error message is built from the text the caller gave.
    const std::optional<interchange::CalmRelease> release = interchange::calm_release_from_text(version);
    if (!release) return raise_value_error(interchange::unsupported_calm_release_message(version));
    const auto options = interchange::calm_export_options_from_environment();
    const graph::Graph& graph = object->value;
    return to_python_str(
        without_gil([&] { return interchange::export_calm_standard(graph, *release, options); }));
  });
}

// The options of export_protobuf; nullopt with the Python error set on bad arguments.
std::optional<interchange::ProtoProjectionOptions> protobuf_options(const char* name, PyObject* const* args,
                                                                    Py_ssize_t nargs, PyObject* kwnames) {
  // Only `package` is required. Absent string options stay as default-constructed views, and
  // absent bools keep the ProtoProjectionOptions defaults because they are extracted straight into
  // `options`.
  static constexpr const char* kNames[] = {"package", "namespace", "projection_name", "include_governance",
                                           "include_services"};
  const Signature signature{name, kNames, 1};
  PyObject* values[5] = {};
  if (!parse_arguments(signature, args, nargs, kwnames, values)) return std::nullopt;
  std::string_view package;
  std::string_view namespace_filter;
  std::string_view projection_name;
  interchange::ProtoProjectionOptions options;
  if (!extract_str(values[0], "package", package) ||
      (values[1] != nullptr && !extract_str(values[1], "namespace", namespace_filter)) ||
      (values[2] != nullptr && !extract_str(values[2], "projection_name", projection_name)) ||
      (values[3] != nullptr && !extract_bool(values[3], "include_governance", options.include_governance)) ||
      (values[4] != nullptr && !extract_bool(values[4], "include_services", options.include_services))) {
    return std::nullopt;
  }
  // The string fields are assigned only after every argument has been extracted, so a failed
  // extraction returns before `options` holds any of them.
  options.package = package;
  options.namespace_filter = namespace_filter;
  options.projection_name = projection_name;
  // The generation time is taken from source_date_epoch at each call rather than stored once.
  options.generated_at = interchange::source_date_epoch();
  return options;
}

// A method taking the projection's options and writing the schema text with `render`.
template <class Render>
PyObject* protobuf_text(const char* name, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames, Render render) {
  // Shared by both protobuf exports. The read borrow is taken before the options are parsed, and
  // `name` is passed through so that argument errors name the right method.
  GraphObject* object = as_wrapped<graph::Graph>(self);
  ReadBorrow borrow(object->borrow);
  if (!borrow.ok()) return nullptr;
  std::optional<interchange::ProtoProjectionOptions> options = protobuf_options(name, args, nargs, kwnames);
  if (!options) return nullptr;
  const graph::Graph& graph = object->value;
  // `render` runs without the GIL on the borrowed graph; the returned text becomes a str after the
  // GIL is reacquired.
  return to_python_str(without_gil([&] { return render(graph, *options); }));
}

PyObject* export_protobuf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    return protobuf_text("export_protobuf", self, args, nargs, kwnames, interchange::export_protobuf);
  });
}

PyObject* export_protobuf_compilable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    return protobuf_text("export_protobuf_compilable", self, args, nargs, kwnames,
                         interchange::export_protobuf_compilable);
  });
}

// The vectorcall-with-keywords convention shared by every entry below.
constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

// The two import entries add METH_STATIC, so they are called on the class and receive no instance.
const PyMethodDef kInterchangeMethods[] = {
    {"import_calm", fastcall_function(import_calm), kCall | METH_STATIC, "import_calm(calm_json)\n--\n\n"},
    {"export_calm", fastcall_function(export_calm), kCall, "export_calm($self)\n--\n\n"},
    {"export_protobuf", fastcall_function(export_protobuf), kCall,
     "export_protobuf($self, package, namespace=\"\", projection_name=\"\", include_governance=False, "
     "include_services=False)\n--\n\n"
     "Export the graph to Protobuf .proto text format.\n"
     "\n"
     "Args:\n"
     "    package: The Protobuf package name (e.g., \"com.example.models\")\n"
     "    namespace: Optional namespace filter (empty string = all namespaces)\n"
     "    projection_name: Optional name for the projection (used in comments)\n"
     "    include_governance: Whether to include governance messages (PolicyViolation, MetricEvent)\n"
     "    include_services: Whether to generate gRPC service definitions from Flow patterns\n"
     "\n"
     "Returns:\n"
     "    The generated .proto file content as a string"},
    {"export_calm_standard", fastcall_function(export_calm_standard), kCall,
     "export_calm_standard($self, version=\"1.2\")\n--\n\n"
     "Export the graph as a CALM architecture that the official CALM schemas accept.\n"
     "\n"
     "Entities are nodes (with a description, a node type and their attributes),\n"
     "flows are `connects` relationships and associations are `composed-of`,\n"
     "`deployed-in`, `connects` or `interacts` relationships as their type reads.\n"
     "Everything else the graph holds is kept under \"kiv:\" keys, so that\n"
     "Graph.import_calm_architecture gives the same graph back.\n"
     "\n"
     "Args:\n"
     "    version: The CALM release whose schema the document names: \"1.0\", \"1.1\" or \"1.2\"\n"
     "\n"
     "Returns:\n"
     "    The document as pretty JSON text\n"
     "\n"
     "Raises:\n"
     "    ValueError: for any other version"},
    {"import_calm_architecture", fastcall_function(import_calm_architecture), kCall | METH_STATIC,
     "import_calm_architecture(calm_json)\n--\n\n"
     "Read a CALM architecture into a new graph.\n"
     "\n"
     "A document written by Graph.export_calm_standard gives its graph back. In any other\n"
     "architecture every node becomes an entity whose attributes are the node's members\n"
     "(\"unique-id\", \"node-type\", \"description\", \"interfaces\", \"metadata\", ...), and\n"
     "every connects, interacts, composed-of and deployed-in relationship becomes one\n"
     "association per pair of nodes it joins, typed by its form.\n"
     "\n"
     "Args:\n"
     "    calm_json: The document's JSON text\n"
     "\n"
     "Returns:\n"
     "    The new graph\n"
     "\n"
     "Raises:\n"
     "    ValueError: \"Invalid JSON: ...\" or \"Import error: ...\""},
    {"export_protobuf_compilable", fastcall_function(export_protobuf_compilable), kCall,
     "export_protobuf_compilable($self, package, namespace=\"\", projection_name=\"\", "
     "include_governance=False, "
     "include_services=False)\n--\n\n"
     "Export the graph as a proto3 schema that protoc accepts, whatever the names in it.\n"
     "\n"
     "The messages and services of export_protobuf, with names made valid and unique\n"
     "(the original attribute key kept in each field's comment), repeated rpcs given once,\n"
     "rpc types fully qualified, and the resources that services of a filtered export use\n"
     "emitted in the same text.\n"
     "\n"
     "Args:\n"
     "    package: The Protobuf package name (e.g., \"com.example.models\")\n"
     "    namespace: Optional namespace filter (empty string = all namespaces)\n"
     "    projection_name: Optional name for the projection (used in comments)\n"
     "    include_governance: Whether to include governance messages (PolicyViolation, MetricEvent)\n"
     "    include_services: Whether to generate gRPC service definitions from Flow patterns\n"
     "\n"
     "Returns:\n"
     "    The generated .proto file content as a string"},
};

}  // namespace

// A span over the static table, with no sentinel; the Graph class joins it after the parsing and
// policy groups.
std::span<const PyMethodDef> graph_interchange_methods() {
  return kInterchangeMethods;
}

}  // namespace kiv::python
