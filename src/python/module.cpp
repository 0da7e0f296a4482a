// The kiv_dsl module: created once per process, it publishes "__version__" and then
// every class and function in the fixed order of the registration tables below (the
// first 52 names never move; later ones follow). Names are appended to "__all__" in the
// order they are added.
#include "frame/py_ref.h"

#include <array>
#include <span>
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

// The published names in their fixed order. A creator that is not linked in (see
// registrations.h) is null and its name is skipped.
const std::array<Registration, 52> kRegistrations = {{
    {"Entity", create_entity_class},
    {"Resource", create_resource_class},
    {"Flow", create_flow_class},
    {"ResourceInstance", create_resource_instance_class},
    {"Instance", create_instance_class},
    {"Mapping", create_mapping_class},
    {"Projection", create_projection_class},
    {"Graph", create_graph_class},
    {"Role", create_role_class},
    {"Relation", create_relation_class},
    {"NamespaceRegistry", create_namespace_registry_class},
    {"NamespaceBinding", create_namespace_binding_class},
    {"Severity", create_severity_class},
    {"Violation", create_violation_class},
    {"EvaluationResult", create_evaluation_result_class},
    {"UnaryOp", create_unary_op_class},
    {"Quantifier", create_quantifier_class},
    {"BinaryOp", create_binary_op_class},
    {"AggregateFunction", create_aggregate_function_class},
    {"WindowSpec", create_window_spec_class},
    {"Expression", create_expression_class},
    {"NormalizedExpression", create_normalized_expression_class},
    {"FinalDecision", create_final_decision_class},
    {"PolicyModality", create_policy_modality_class},
    {"SourceClass", create_source_class_class},
    {"ClaimLevel", create_claim_level_class},
    {"AuthorityEnvironment", create_authority_environment_class},
    {"evaluate_authority", create_evaluate_authority_function},
    {"Dimension", create_dimension_class},
    {"Unit", create_unit_class},
    {"format_source", create_format_source_function},
    {"check_format", create_check_format_function},
    {"SemanticTruth", create_semantic_truth_class},
    {"DiagnosticSeverity", create_diagnostic_severity_class},
    {"ValidationMode", create_validation_mode_class},
    {"ApprovalState", create_approval_state_class},
    {"SignatureState", create_signature_state_class},
    {"ConceptStatus", create_concept_status_class},
    {"ConceptKind", create_concept_kind_class},
    {"AliasStatus", create_alias_status_class},
    {"SemanticValidationStatus", create_semantic_validation_status_class},
    {"SemanticPack", create_semantic_pack_class},
    {"SemanticValidationResult", create_semantic_validation_result_class},
    {"build_semantic_pack", create_build_semantic_pack_function},
    {"validate_semantic_pack", create_validate_semantic_pack_function},
    {"validate_graph_with_pack", create_validate_graph_with_pack_function},
    {"sign_pack", create_sign_pack_function},
    {"verify_pack_signature", create_verify_pack_signature_function},
    {"diff_packs", create_diff_packs_function},
    {"compute_pack_hash", create_compute_pack_hash_function},
    {"normalize_lookup_key", create_normalize_lookup_key_function},
    {"resolve_concept", create_resolve_concept_function},
}};

// Names published after the fixed ones, in their order of arrival.
const std::array<Registration, 2> kLaterRegistrations = {{
    {"Workspace", create_workspace_class},
    {"Diagnostic", create_diagnostic_class},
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
  for (std::span<const Registration> table : {std::span<const Registration>(kRegistrations),
                                               std::span<const Registration>(kLaterRegistrations)}) {
    for (const Registration& registration : table) {
      if (registration.create == nullptr) continue;
      if (!add_published(module.get(), all.get(), registration.name, registration.create(module.get()))) {
        return nullptr;
      }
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
