// The enumeration classes of the authority engine: FinalDecision, PolicyModality,
// SourceClass and ClaimLevel, members in the engine's declaration order.
#include <string_view>

#include "bindings/registrations.h"
#include "frame/enum_class.h"

namespace kiv::python {
namespace {

// Each array is one class's members, kept in the engine's declaration order as the header states.
// Insert or reorder names only in step with the engine.
constexpr std::string_view kFinalDecisionMembers[] = {"Allow", "Deny", "Escalate", "NotApplicable", "Reject"};
constexpr std::string_view kPolicyModalityMembers[] = {"Permission", "Prohibition", "Obligation", "Override"};
constexpr std::string_view kSourceClassMembers[] = {"CallerSupplied", "RuntimeObserved", "SystemOfRecord",
                                                    "Attested",       "ManualApproval",  "Derived",
                                                    "UnknownSource"};
constexpr std::string_view kClaimLevelMembers[] = {"AuditBacked", "Validated", "FormallyProven"};

// Builds one enumeration class named `qualified_name`, with members in array order. The
// definition's second field is left null.
PyObject* create_enum(PyObject* module, const char* qualified_name,
                      std::span<const std::string_view> members) {
  return reinterpret_cast<PyObject*>(
      create_enum_class(module, EnumClassDefinition{qualified_name, nullptr, members}));
}

}  // namespace

// Each creator names its class under the `kiv_dsl` module and passes the matching member array.
PyObject* create_final_decision_class(PyObject* module) {
  return create_enum(module, "kiv_dsl.FinalDecision", kFinalDecisionMembers);
}

PyObject* create_policy_modality_class(PyObject* module) {
  return create_enum(module, "kiv_dsl.PolicyModality", kPolicyModalityMembers);
}

PyObject* create_source_class_class(PyObject* module) {
  return create_enum(module, "kiv_dsl.SourceClass", kSourceClassMembers);
}

PyObject* create_claim_level_class(PyObject* module) {
  return create_enum(module, "kiv_dsl.ClaimLevel", kClaimLevelMembers);
}

}  // namespace kiv::python
