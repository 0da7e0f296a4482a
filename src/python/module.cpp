// The kiv_dsl module: created once per process, it publishes "__version__" and then
// every class and function in the fixed order of the registration table below. Names
// are appended to "__all__" in the order they are added.
#include "frame/py_ref.h"

#include <array>
#include <string_view>

#include "bindings/registrations.h"
#include "frame/errors.h"

namespace kiv::python {
namespace {

constexpr const char* kVersion = "0.11.0";

struct Registration {
  const char* name;
  PyObject* (*create)(PyObject* module);  // a new reference to the class or function
};

// The published names in their fixed order. Entries without a creator are not yet
// available and are skipped.
constexpr std::array<Registration, 52> kRegistrations = {{
    {"Entity", nullptr},
    {"Resource", nullptr},
    {"Flow", nullptr},
    {"ResourceInstance", nullptr},
    {"Instance", nullptr},
    {"Mapping", nullptr},
    {"Projection", nullptr},
    {"Graph", nullptr},
    {"Role", nullptr},
    {"Relation", nullptr},
    {"NamespaceRegistry", nullptr},
    {"NamespaceBinding", nullptr},
    {"Severity", nullptr},
    {"Violation", nullptr},
    {"EvaluationResult", nullptr},
    {"UnaryOp", nullptr},
    {"Quantifier", nullptr},
    {"BinaryOp", nullptr},
    {"AggregateFunction", nullptr},
    {"WindowSpec", nullptr},
    {"Expression", nullptr},
    {"NormalizedExpression", nullptr},
    {"FinalDecision", nullptr},
    {"PolicyModality", nullptr},
    {"SourceClass", nullptr},
    {"ClaimLevel", nullptr},
    {"AuthorityEnvironment", nullptr},
    {"evaluate_authority", nullptr},
    {"Dimension", create_dimension_class},
    {"Unit", create_unit_class},
    {"format_source", nullptr},
    {"check_format", nullptr},
    {"SemanticTruth", nullptr},
    {"DiagnosticSeverity", nullptr},
    {"ValidationMode", nullptr},
    {"ApprovalState", nullptr},
    {"SignatureState", nullptr},
    {"ConceptStatus", nullptr},
    {"ConceptKind", nullptr},
    {"AliasStatus", nullptr},
    {"SemanticValidationStatus", nullptr},
    {"SemanticPack", nullptr},
    {"SemanticValidationResult", nullptr},
    {"build_semantic_pack", nullptr},
    {"validate_semantic_pack", nullptr},
    {"validate_graph_with_pack", nullptr},
    {"sign_pack", nullptr},
    {"verify_pack_signature", nullptr},
    {"diff_packs", nullptr},
    {"compute_pack_hash", nullptr},
    {"normalize_lookup_key", nullptr},
    {"resolve_concept", nullptr},
}};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "kiv_dsl",
    "",
    // Not -1: the interpreter then calls the initialiser again for every import in a new
    // interpreter, which lets it refuse sub-interpreters and hand back the one module.
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module of this process and the interpreter that made it.
PyObject* the_module = nullptr;
int64_t owning_interpreter = -1;

bool add_published(PyObject* module, PyObject* all, const char* name, PyObject* object) {
  if (object == nullptr) return false;
  if (PyModule_AddObjectRef(module, name, object) < 0) {
    Py_DECREF(object);
    return false;
  }
  Py_DECREF(object);
  PyRef name_object = PyRef::steal(PyUnicode_FromString(name));
  return name_object && PyList_Append(all, name_object.get()) == 0;
}

PyObject* create_module() {
  PyRef module = PyRef::steal(PyModule_Create(&module_definition));
  if (!module) return nullptr;
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module.get(), "__all__", all.get()) < 0) return nullptr;
  if (!add_published(module.get(), all.get(), "__version__", PyUnicode_FromString(kVersion))) {
    return nullptr;
  }
  for (const Registration& registration : kRegistrations) {
    if (registration.create == nullptr) continue;
    if (!add_published(module.get(), all.get(), registration.name, registration.create(module.get()))) {
      return nullptr;
    }
  }
  return module.release();
}

PyObject* initialise() {
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (the_module != nullptr) {
    if (interpreter != owning_interpreter) {
      PyErr_SetString(PyExc_ImportError, "kiv_dsl does not support sub-interpreters");
      return nullptr;
    }
    Py_INCREF(the_module);
    return the_module;
  }
  PyObject* module = create_module();
  if (module == nullptr) return nullptr;
  the_module = module;
  Py_INCREF(the_module);  // kept for the life of the process
  owning_interpreter = interpreter;
  return module;
}

}  // namespace
}  // namespace kiv::python

PyMODINIT_FUNC PyInit_kiv_dsl() {
  return kiv::python::guarded([] { return kiv::python::initialise(); });
}
