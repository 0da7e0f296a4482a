// The enumeration classes of semantic packs: SemanticTruth, DiagnosticSeverity,
// ValidationMode, ApprovalState, SignatureState, ConceptStatus, ConceptKind, AliasStatus
// and SemanticValidationStatus. Member names and order come from the core enumerations.
#include "bindings/packs_enums.h"
#include "bindings/registrations.h"
#include "packs/enums.h"

namespace kiv::python {
namespace {

// Creates the enumeration class with member names taken from EnumTraits, then records it in
// PackEnumClass. pack_enum_member reads that record and picks a member by the enum's numeric
// value. The order of member_names must therefore match the values: a value of 2 gives the third
// name. Until this runs, pack_enum_member raises RuntimeError.
template <class Enum>
PyObject* create_pack_enum_class(PyObject* module, const char* qualified_name) {
  PyTypeObject* type = create_enum_class(
      module, EnumClassDefinition{qualified_name, nullptr, packs::EnumTraits<Enum>::member_names});
  PackEnumClass<Enum>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

}  // namespace

// Each of these functions registers one enumeration under its module-qualified name. Each must run
// before any getter returns a member of that enumeration.
PyObject* create_semantic_truth_class(PyObject* module) {
  return create_pack_enum_class<packs::SemanticTruth>(module, "kiv_dsl.SemanticTruth");
}

PyObject* create_diagnostic_severity_class(PyObject* module) {
  return create_pack_enum_class<packs::DiagnosticSeverity>(module, "kiv_dsl.DiagnosticSeverity");
}

PyObject* create_validation_mode_class(PyObject* module) {
  return create_pack_enum_class<packs::ValidationMode>(module, "kiv_dsl.ValidationMode");
}

PyObject* create_approval_state_class(PyObject* module) {
  return create_pack_enum_class<packs::ApprovalState>(module, "kiv_dsl.ApprovalState");
}

PyObject* create_signature_state_class(PyObject* module) {
  return create_pack_enum_class<packs::SignatureState>(module, "kiv_dsl.SignatureState");
}

PyObject* create_concept_status_class(PyObject* module) {
  return create_pack_enum_class<packs::ConceptStatus>(module, "kiv_dsl.ConceptStatus");
}

PyObject* create_concept_kind_class(PyObject* module) {
  return create_pack_enum_class<packs::ConceptKind>(module, "kiv_dsl.ConceptKind");
}

PyObject* create_alias_status_class(PyObject* module) {
  return create_pack_enum_class<packs::AliasStatus>(module, "kiv_dsl.AliasStatus");
}

// This is the last of the nine enumeration classes, created the same way as the others.
PyObject* create_semantic_validation_status_class(PyObject* module) {
  return create_pack_enum_class<packs::SemanticValidationStatus>(module, "kiv_dsl.SemanticValidationStatus");
}

}  // namespace kiv::python
