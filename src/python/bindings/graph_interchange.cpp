// The Graph class's interchange methods: export_calm, the static import_calm, and
// export_protobuf.
#include <optional>
#include <string>
#include <string_view>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"
#include "interchange/export_time.h"
#include "interchange/proto_projection.h"

namespace kiv::python {
namespace {

PyObject* export_calm(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const Signature signature{"export_calm", {}, 0};
    if (!parse_arguments(signature, args, nargs, kwnames, {})) return nullptr;
    return to_python_str(
        interchange::export_calm(object->value, interchange::calm_export_options_from_environment()));
  });
}

PyObject* import_calm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"calm_json"};
    const Signature signature{"import_calm", kNames, 1};
    PyObject* values[1] = {};
    std::string_view text;
    if (!parse_arguments(signature, args, nargs, kwnames, values) ||
        !extract_str(values[0], "calm_json", text)) {
      return nullptr;
    }
    auto graph = interchange::import_calm(text);
    if (!graph) {
      const bool not_json = graph.error().kind == interchange::CalmImportError::Kind::InvalidJson;
      return raise_value_error((not_json ? "Invalid JSON: " : "Import error: ") + graph.error().message);
    }
    return wrap(std::move(*graph));
  });
}

// The options of export_protobuf; nullopt with the Python error set on bad arguments.
std::optional<interchange::ProtoProjectionOptions> protobuf_options(PyObject* const* args, Py_ssize_t nargs,
                                                                    PyObject* kwnames) {
  static constexpr const char* kNames[] = {"package", "namespace", "projection_name", "include_governance",
                                           "include_services"};
  const Signature signature{"export_protobuf", kNames, 1};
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
  options.package = package;
  options.namespace_filter = namespace_filter;
  options.projection_name = projection_name;
  options.generated_at = interchange::source_date_epoch();
  return options;
}

PyObject* export_protobuf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    std::optional<interchange::ProtoProjectionOptions> options = protobuf_options(args, nargs, kwnames);
    if (!options) return nullptr;
    return to_python_str(interchange::export_protobuf(object->value, *options));
  });
}

constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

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
};

}  // namespace

std::span<const PyMethodDef> graph_interchange_methods() {
  return kInterchangeMethods;
}

}  // namespace kiv::python
