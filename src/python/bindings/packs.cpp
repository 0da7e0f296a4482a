// The SemanticPack class and the pack functions build_semantic_pack,
// compute_pack_hash, normalize_lookup_key and resolve_concept. Packs cross the boundary
// as JSON text; a SemanticPack object holds one read pack and never changes.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/packs_boundary.h"
#include "bindings/packs_enums.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "packs/lookup_key.h"
#include "packs/pack_build.h"
#include "packs/pack_hashes.h"
#include "packs/resolver.h"

namespace kiv::python {

// Lets a SemanticPack travel as its compact JSON text sealed under the SemanticPack payload kind.
// decode fails with the unseal error, or with "its JSON is invalid: " and the reader error. copy
// returns a plain value copy made by the copy constructor.
template <>
struct Travel<packs::SemanticPack> : JsonTravel<packs::SemanticPack> {
  static std::string encode(const packs::SemanticPack& pack) {
    return JsonTravel::encode(pack, serialization::PayloadKind::SemanticPack);
  }
  static std::expected<packs::SemanticPack, std::string> decode(std::string_view payload) {
    return JsonTravel::decode(payload, serialization::PayloadKind::SemanticPack);
  }
  static packs::SemanticPack copy(const packs::SemanticPack& pack) { return pack; }
};

namespace {

using packs::SemanticPack;

// ---- SemanticPack ----

const SemanticPack& pack_of(PyObject* self) {
  // self must be a SemanticPack instance. The returned reference points into that Python object,
  // so it stays valid only while self is alive.
  return as_wrapped<SemanticPack>(self)->value;
}

// This static method is the only way Python code gets a SemanticPack, because the type forbids
// direct instantiation. It takes one str argument, json, by position or keyword. Bad JSON raises
// ValueError with the reader's message after "Invalid pack JSON: ".
PyObject* pack_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"json"};
    static constexpr Signature kSignature{"from_json", kNames, 1};
    std::array<std::string_view, 1> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    // The view in text[0] points into the argument str, which the caller keeps alive for the whole
    // call. That is why it can still be read after the GIL is released here.
    auto pack = without_gil([&] { return read_record<SemanticPack>(text[0], "Invalid pack JSON: "); });
    if (!pack) return raise_value_error(pack.error());
    // The parsed pack is moved into the new wrapper object, so nothing refers to the local
    // afterwards.
    return wrap(std::move(*pack));
  });
}

// This is the shared body of every getter. read gets the stored pack and must return a new
// reference, or nullptr with a Python error set. guarded wraps the call.
template <class Read>
PyObject* read_pack(PyObject* self, Read&& read) {
  return guarded([&]() -> PyObject* { return read(pack_of(self)); });
}

PyObject* pack_to_json(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) {
    // Serialization runs without the GIL. The pack reference stays valid because self is held by
    // the caller, and nothing in this file writes to a wrapped pack.
    return to_python_str(without_gil([&] { return packs::write_record_json(pack); }));
  });
}

PyObject* pack_pack_id(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return to_python_str(pack.pack_id); });
}

PyObject* pack_schema_version(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return to_python_str(pack.schema_version); });
}

// The member comes from the ApprovalState class created by create_approval_state_class. If that
// class is not created yet, the call raises RuntimeError instead.
PyObject* pack_approval_state(PyObject* self, PyObject*) {
  return read_pack(self,
                   [](const SemanticPack& pack) { return pack_enum_member(pack.trust.approval_state); });
}

PyObject* pack_signature_state(PyObject* self, PyObject*) {
  return read_pack(self,
                   [](const SemanticPack& pack) { return pack_enum_member(pack.trust.signature_state); });
}

// Counts the concepts array as stored. A pack with no concepts gives 0.
PyObject* pack_concept_count(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return PyLong_FromSize_t(pack.concepts.size()); });
}

PyObject* pack_alias_count(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return PyLong_FromSize_t(pack.aliases.size()); });
}

PyObject* pack_meaning_version(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return to_python_str(pack.meaning_version); });
}

// Returns the fingerprint field as read from JSON. Unlike pack_content_hash, nothing is recomputed
// here.
PyObject* pack_meaning_fingerprint(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) { return to_python_str(pack.meaning_fingerprint); });
}

// The hash is recomputed from the pack on every call, outside the GIL. Nothing is cached on the
// object.
PyObject* pack_content_hash(PyObject* self, PyObject*) {
  return read_pack(self, [](const SemanticPack& pack) {
    return to_python_str(without_gil([&] { return packs::compute_pack_hash(pack); }));
  });
}

// pack_id is inserted as is, with no escaping. For example, the id core gives
// <SemanticPack('core')>.
PyObject* pack_repr(PyObject* self) {
  return read_pack(
      self, [](const SemanticPack& pack) { return to_python_str("<SemanticPack('" + pack.pack_id + "')>"); });
}

// from_json carries METH_STATIC and the fastcall keyword flags, so it is called on the class. The
// other entries take no arguments. The null entry ends the table, and with_travel_methods extends
// it in pack_slots.
PyMethodDef pack_methods[] = {
    {"from_json", fastcall_function(pack_from_json), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_json(json)\n--\n\nRead a semantic pack from its JSON text."},
    {"to_json", pack_to_json, METH_NOARGS, "to_json($self)\n--\n\nThe pack as compact JSON text."},
    {"pack_id", pack_pack_id, METH_NOARGS, "pack_id($self)\n--\n\n"},
    {"schema_version", pack_schema_version, METH_NOARGS, "schema_version($self)\n--\n\n"},
    {"approval_state", pack_approval_state, METH_NOARGS, "approval_state($self)\n--\n\n"},
    {"signature_state", pack_signature_state, METH_NOARGS, "signature_state($self)\n--\n\n"},
    {"concept_count", pack_concept_count, METH_NOARGS, "concept_count($self)\n--\n\n"},
    {"alias_count", pack_alias_count, METH_NOARGS, "alias_count($self)\n--\n\n"},
    {"meaning_version", pack_meaning_version, METH_NOARGS, "meaning_version($self)\n--\n\n"},
    {"meaning_fingerprint", pack_meaning_fingerprint, METH_NOARGS,
     "meaning_fingerprint($self)\n--\n\nThe stored meaning fingerprint (not recomputed)."},
    {"pack_content_hash", pack_content_hash, METH_NOARGS,
     "pack_content_hash($self)\n--\n\nThe content hash of the pack (\"sha256:\" and 64 hex digits)."},
    {nullptr, nullptr, 0, nullptr},
};

// The dealloc slot is wrapped_dealloc for SemanticPack, so the held C++ pack is torn down with the
// Python object.
PyType_Slot pack_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("A semantic pack read from JSON text; made only by SemanticPack.from_json.")},
    {Py_tp_methods, with_travel_methods<SemanticPack>(pack_methods)},
    {Py_tp_repr, reinterpret_cast<void*>(pack_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<SemanticPack>)},
    {0, nullptr},
};

// The basic size is that of Wrapped<SemanticPack>, the object that holds the pack. Because of
// DISALLOW_INSTANTIATION, calling SemanticPack() from Python raises TypeError.
PyType_Spec pack_spec = {"kiv_dsl.SemanticPack", sizeof(Wrapped<SemanticPack>), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, pack_slots};

// ---- functions ----

// The outcome of a build as texts: the pack's JSON ("" when rejected) and the findings.
struct BuildTexts {
  // Holds the empty string when the build was rejected. Callers tell the outcomes apart by this
  // emptiness.
  std::string pack_json;
  // Each entry is one diagnostic already written as JSON. The texts are built while the GIL is
  // released.
  std::vector<std::string> findings;
};

// Takes the build input JSON and returns a tuple (pack_json, findings). All parsing, building and
// JSON writing happen in one block without the GIL. Only the conversion to Python objects happens
// after the GIL is back.
PyObject* build_semantic_pack(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"input_json"};
    static constexpr Signature kSignature{"build_semantic_pack", kNames, 1};
    std::array<std::string_view, 1> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto built = without_gil([&]() -> std::expected<BuildTexts, std::string> {
      auto input = read_record<packs::PackBuildInput>(text[0], "Invalid build input JSON: ");
      if (!input) return std::unexpected(std::move(input.error()));
      packs::BuildOutcome outcome = packs::build_pack(std::move(*input));
      // A rejected build returns no pack, only its findings. The Python result is then ("",
      // [finding texts]) rather than an exception.
      if (auto* rejected = std::get_if<packs::RejectedBuild>(&outcome)) {
        return BuildTexts{"", diagnostic_texts(rejected->findings)};
      }
      const auto& pack = std::get<packs::BuiltPack>(outcome);
      // Findings come first, then advisories, in one list. For example, 2 findings and 1 advisory
      // give a list of 3 texts, and the advisory is last.
      return BuildTexts{packs::write_record_json(pack.pack),
                        diagnostic_texts(pack.findings, pack.advisories)};
    });
    if (!built) return raise_value_error(built.error());
    // Both Python objects are owned by PyRef. If the second conversion fails, the first is
    // released as the function returns nullptr.
    PyRef pack = PyRef::steal(to_python_str(built->pack_json));
    if (!pack) return nullptr;
    PyRef findings = PyRef::steal(str_list(built->findings));
    if (!findings) return nullptr;
    // PyTuple_Pack takes its own references to both items. The PyRefs drop theirs at scope exit,
    // so the tuple ends up as the only owner.
    return PyTuple_Pack(2, pack.get(), findings.get());
  });
}

// Reads the pack from pack_json and hashes it. A bad JSON text raises ValueError, with the same
// "Invalid pack JSON: " prefix as from_json.
PyObject* compute_pack_hash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json"};
    static constexpr Signature kSignature{"compute_pack_hash", kNames, 1};
    std::array<std::string_view, 1> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto hash = without_gil([&]() -> std::expected<std::string, std::string> {
      auto pack = read_record<SemanticPack>(text[0], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      return packs::compute_pack_hash(std::move(*pack));
    });
    if (!hash) return raise_value_error(hash.error());
    return to_python_str(*hash);
  });
}

// Unlike the other functions in this file, the normalization runs with the GIL held. The result is
// returned directly as a Python str.
PyObject* normalize_lookup_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"text"};
    static constexpr Signature kSignature{"normalize_lookup_key", kNames, 1};
    std::array<std::string_view, 1> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    return to_python_str(packs::normalize_lookup_key(text[0]));
  });
}

// The pack is read before the options. If both texts are bad, only the pack error ("Invalid pack
// JSON: ...") is raised.
PyObject* resolve_concept(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"raw_text", "pack_json", "options_json"};
    static constexpr Signature kSignature{"resolve_concept", kNames, 3};
    std::array<std::string_view, 3> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto resolution = without_gil([&]() -> std::expected<std::string, std::string> {
      auto pack = read_record<SemanticPack>(text[1], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      auto options = read_record<packs::ValidationOptions>(text[2], "Invalid options JSON: ");
      if (!options) return std::unexpected(std::move(options.error()));
      // raw_text goes to the resolver as a view of the argument str, not parsed as JSON. The
      // resolution is written back as JSON text before the GIL returns.
      return packs::resolution_json(packs::resolve(text[0], *pack, *options));
    });
    if (!resolution) return raise_value_error(resolution.error());
    return to_python_str(*resolution);
  });
}

// In the four definitions below, the docstrings before "--" are the signatures Python reports.
// create_function binds each definition into the module.
PyMethodDef build_semantic_pack_definition = {
    "build_semantic_pack", fastcall_function(build_semantic_pack), METH_FASTCALL | METH_KEYWORDS,
    "build_semantic_pack(input_json)\n--\n\n"
    "Build a pack from a build input through the review gate. Returns (pack_json, findings): the pack's\n"
    "JSON text (\"\" when an approved build is rejected) and one JSON text per finding."};

PyMethodDef compute_pack_hash_definition = {
    "compute_pack_hash", fastcall_function(compute_pack_hash), METH_FASTCALL | METH_KEYWORDS,
    "compute_pack_hash(pack_json)\n--\n\n"
    "The content hash of a pack: independent of array order, signature and creation time."};

PyMethodDef normalize_lookup_key_definition = {
    "normalize_lookup_key", fastcall_function(normalize_lookup_key), METH_FASTCALL | METH_KEYWORDS,
    "normalize_lookup_key(text)\n--\n\n"
    "The lookup key of a name: NFC, trimmed, inner white space runs as one space; case is kept."};

PyMethodDef resolve_concept_definition = {
    "resolve_concept", fastcall_function(resolve_concept), METH_FASTCALL | METH_KEYWORDS,
    "resolve_concept(raw_text, pack_json, options_json)\n--\n\n"
    "Resolve a raw term against a pack; returns the resolution result as JSON text."};

}  // namespace

// Stores the created type where the SemanticPack wrapper code looks it up, then returns the same
// object. There is no null check, so a failed create_class stores and returns nullptr.
PyObject* create_semantic_pack_class(PyObject* module) {
  PyTypeObject* type = create_class(module, pack_spec);
  WrappedClass<SemanticPack>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

// A thin registration wrapper; the next three functions follow the same pattern.
PyObject* create_build_semantic_pack_function(PyObject* module) {
  return create_function(module, build_semantic_pack_definition);
}

PyObject* create_compute_pack_hash_function(PyObject* module) {
  return create_function(module, compute_pack_hash_definition);
}

PyObject* create_normalize_lookup_key_function(PyObject* module) {
  return create_function(module, normalize_lookup_key_definition);
}

PyObject* create_resolve_concept_function(PyObject* module) {
  return create_function(module, resolve_concept_definition);
}

}  // namespace kiv::python
