// The creators of every published class and function, in the fixed order of
// publication. Each is defined in the bindings file of its group and returns a new
// reference, or nullptr with the Python error set.
//
// The declarations are weak: a creator whose group is not built into the module is a
// null pointer, and the module skips that name. A bindings file defines its creators
// normally and is picked up without touching the module's table.
#pragma once

#include "frame/py_ref.h"

#define KIV_PUBLISHED __attribute__((weak))

namespace kiv::python {

PyObject* create_entity_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_resource_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_flow_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_resource_instance_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_instance_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_mapping_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_projection_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_graph_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_role_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_relation_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_namespace_registry_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_namespace_binding_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_severity_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_violation_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_evaluation_result_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_unary_op_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_quantifier_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_binary_op_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_aggregate_function_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_window_spec_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_expression_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_normalized_expression_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_final_decision_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_policy_modality_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_source_class_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_claim_level_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_authority_environment_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_evaluate_authority_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_dimension_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_unit_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_format_source_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_check_format_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_semantic_truth_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_diagnostic_severity_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_validation_mode_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_approval_state_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_signature_state_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_concept_status_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_concept_kind_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_alias_status_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_semantic_validation_status_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_semantic_pack_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_semantic_validation_result_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_build_semantic_pack_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_validate_semantic_pack_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_validate_graph_with_pack_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_sign_pack_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_verify_pack_signature_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_diff_packs_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_compute_pack_hash_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_normalize_lookup_key_function(PyObject* module) KIV_PUBLISHED;
PyObject* create_resolve_concept_function(PyObject* module) KIV_PUBLISHED;

// Published after the fixed names.
PyObject* create_workspace_class(PyObject* module) KIV_PUBLISHED;
PyObject* create_diagnostic_class(PyObject* module) KIV_PUBLISHED;

}  // namespace kiv::python
