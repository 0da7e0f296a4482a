// Pack validation at the boundary: validate_semantic_pack (the pack's own findings),
// validate_graph_with_pack (a model source against a pack, as a result JSON text) and the
// SemanticValidationResult class that reads such a result back.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/packs_boundary.h"
#include "bindings/packs_enums.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/classes.h"
#include "frame/gil.h"
#include "frame/wrapped.h"
#include "packs/graph_validation.h"
#include "packs/pack_validation.h"

namespace kiv::python {

// encode and decode both hand JsonTravel the SemanticValidationResult payload kind, so the two
// stay paired and changing one without the other would break reading a result back. copy returns a
// plain value copy.
template <>
struct Travel<packs::SemanticValidationResult> : JsonTravel<packs::SemanticValidationResult> {
  static std::string encode(const packs::SemanticValidationResult& result) {
    return JsonTravel::encode(result, serialization::PayloadKind::SemanticValidationResult);
  }
  static std::expected<packs::SemanticValidationResult, std::string> decode(std::string_view payload) {
    return JsonTravel::decode(payload, serialization::PayloadKind::SemanticValidationResult);
  }
  static packs::SemanticValidationResult copy(const packs::SemanticValidationResult& result) {
    return result;
  }
};

namespace {

using packs::SemanticPack;
using packs::SemanticValidationResult;

// ---- SemanticValidationResult ----

const SemanticValidationResult& result_of(PyObject* self) {
  // The value held inside the wrapper object. The readers below are bound only to this class, so
  // self is always a SemanticValidationResult object when they reach here.
  return as_wrapped<SemanticValidationResult>(self)->value;
}

// Every reader of a stored result goes through this one helper. The read runs inside guarded with
// a const view of the result, so no reader can change it.
template <class Read>
PyObject* read_result(PyObject* self, Read&& read) {
  return guarded([&]() -> PyObject* { return read(result_of(self)); });
}

// The only way Python code can make a SemanticValidationResult, since the class disallows
// instantiation. The JSON text is parsed with the GIL released. A parse failure becomes ValueError
// with the message prefixed "Invalid result JSON: ". On success the parsed result is moved into a
// new wrapper object.
PyObject* result_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"json"};
    static constexpr Signature kSignature{"from_json", kNames, 1};
    std::array<std::string_view, 1> text;
    // A false return means parse_strings has already set the Python error, so returning nullptr
    // only passes it on.
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto result =
        without_gil([&] { return read_record<SemanticValidationResult>(text[0], "Invalid result JSON: "); });
    if (!result) return raise_value_error(result.error());
    return wrap(std::move(*result));
  });
}

// Maps the core status onto the member of the Python SemanticValidationStatus enumeration with the
// same meaning.
PyObject* result_status(PyObject* self, PyObject*) {
  return read_result(self,
                     [](const SemanticValidationResult& result) { return pack_enum_member(result.status); });
}

// Only the diagnostics list is written, not the whole result. The JSON text is rebuilt on every
// call rather than cached.
PyObject* result_diagnostics_json(PyObject* self, PyObject*) {
  return read_result(self, [](const SemanticValidationResult& result) {
    return to_python_str(packs::write_record_json(result.diagnostics));
  });
}

// Each of the two flag readers returns a fresh Python bool copied from the matching field of the
// stored result.
PyObject* result_unsigned_fixture_bypass_used(PyObject* self, PyObject*) {
  return read_result(self, [](const SemanticValidationResult& result) {
    return to_python_bool(result.unsigned_fixture_bypass_used);
  });
}

PyObject* result_first_approved_version_bypass_used(PyObject* self, PyObject*) {
  return read_result(self, [](const SemanticValidationResult& result) {
    return to_python_bool(result.first_approved_version_bypass_used);
  });
}

// Shows only the status by its member name: a result whose status member is named NAME prints as
// <SemanticValidationResult(status=NAME)>.
PyObject* result_repr(PyObject* self) {
  return read_result(self, [](const SemanticValidationResult& result) {
    std::string text = "<SemanticValidationResult(status=";
    text += packs::member_name(result.status);
    text += ")>";
    return to_python_str(text);
  });
}

// Python-visible methods of the class. with_travel_methods in result_slots adds the shared travel
// methods to this table, so they are not listed here.
PyMethodDef result_methods[] = {
    {"from_json", fastcall_function(result_from_json), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_json(json)\n--\n\nRead a validation result from its JSON text."},
    {"status", result_status, METH_NOARGS,
     "status($self)\n--\n\nThe overall status as a SemanticValidationStatus member."},
    {"diagnostics_json", result_diagnostics_json, METH_NOARGS,
     "diagnostics_json($self)\n--\n\nThe diagnostics as a compact JSON array text."},
    {"unsigned_fixture_bypass_used", result_unsigned_fixture_bypass_used, METH_NOARGS,
     "unsigned_fixture_bypass_used($self)\n--\n\n"
     "Whether unsigned test fixtures were allowed past the signature requirement."},
    {"first_approved_version_bypass_used", result_first_approved_version_bypass_used, METH_NOARGS,
     "first_approved_version_bypass_used($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The class has no Py_tp_new. Together with the disallow flag in result_spec, this means instances
// come only from from_json or from C++ code that wraps a result.
PyType_Slot result_slots[] = {
    {Py_tp_doc, const_cast<char*>("The result of validating a model against a semantic pack; made only by "
                                  "SemanticValidationResult.from_json.")},
    {Py_tp_methods, with_travel_methods<SemanticValidationResult>(result_methods)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<SemanticValidationResult>)},
    {0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION makes calling SemanticValidationResult(...) from Python raise
// TypeError.
PyType_Spec result_spec = {"kiv_dsl.SemanticValidationResult", sizeof(Wrapped<SemanticValidationResult>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, result_slots};

// ---- functions ----

PyObject* validate_semantic_pack(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Checks a pack on its own, with no model involved. The single pack_json string is read and
  // checked with the GIL released, and each diagnostic comes back as one Python str.
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json"};
    static constexpr Signature kSignature{"validate_semantic_pack", kNames, 1};
    std::array<std::string_view, 1> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    // Collects both failure kinds into one error string, so the caller raises a single exception
    // type. A pack that cannot be read stops before validate_pack runs.
    auto findings = without_gil([&]() -> std::expected<std::vector<std::string>, std::string> {
      auto pack = read_record<SemanticPack>(text[0], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      auto found = packs::validate_pack(*pack);
      // A failure of validate_pack itself, as opposed to diagnostics it finds, is told apart from
      // a read failure by the "Validation error: " prefix.
      if (!found) return std::unexpected("Validation error: " + found.error());
      return diagnostic_texts(*found);
    });
    // Bad pack JSON and a validate_pack failure both surface as ValueError. Diagnostics found in a
    // readable pack are returned, not raised.
    if (!findings) return raise_value_error(findings.error());
    return str_list(*findings);
  });
}

// Arguments arrive in the order pack_json, source, options_json, but they are checked pack first,
// then options. If both JSON texts are bad, the error names only the pack. source is passed
// through unread.
PyObject* validate_graph_with_pack(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json", "source", "options_json"};
    static constexpr Signature kSignature{"validate_graph_with_pack", kNames, 3};
    std::array<std::string_view, 3> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto result = without_gil([&]() -> std::expected<std::string, std::string> {
      auto pack = read_record<SemanticPack>(text[0], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      auto options = read_record<packs::ValidationOptions>(text[2], "Invalid options JSON: ");
      if (!options) return std::unexpected(std::move(options.error()));
      // validate_graph_with_pack returns its result directly, with no error channel. Every finding
      // about the model therefore lives inside the returned JSON, and only unreadable pack or
      // options text raises.
      return packs::write_record_json(packs::validate_graph_with_pack(*pack, text[1], *options));
    });
    // The success value is the serialized result, meant to be read back with
    // SemanticValidationResult.from_json.
    if (!result) return raise_value_error(result.error());
    return to_python_str(*result);
  });
}

PyMethodDef validate_semantic_pack_definition = {
    "validate_semantic_pack", fastcall_function(validate_semantic_pack), METH_FASTCALL | METH_KEYWORDS,
    "validate_semantic_pack(pack_json)\n--\n\n"
    "Check a pack for structural faults; returns one compact JSON text per diagnostic, in check order."};

PyMethodDef validate_graph_with_pack_definition = {
    "validate_graph_with_pack", fastcall_function(validate_graph_with_pack), METH_FASTCALL | METH_KEYWORDS,
    "validate_graph_with_pack(pack_json, source, options_json)\n--\n\n"
    "Validate the model named by `source` against a pack; returns the SemanticValidationResult as\n"
    "JSON text.\n\n"
    "require_signed_pack only reads the pack's own trust.signature_state field; it does not\n"
    "verify the signature. Call verify_pack_signature with your trusted public key before\n"
    "relying on a pack."};

}  // namespace

// The new type is recorded in WrappedClass before returning, so later code that wraps a
// SemanticValidationResult value can find its class. This must run before from_json can produce
// results.
PyObject* create_semantic_validation_result_class(PyObject* module) {
  PyTypeObject* type = create_class(module, result_spec);
  WrappedClass<SemanticValidationResult>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

// Each registration below exposes one module-level function built from its PyMethodDef.
PyObject* create_validate_semantic_pack_function(PyObject* module) {
  return create_function(module, validate_semantic_pack_definition);
}

PyObject* create_validate_graph_with_pack_function(PyObject* module) {
  return create_function(module, validate_graph_with_pack_definition);
}

}  // namespace kiv::python
