// What an evaluation returns: the decision and its trace, written with their keys in
// the declared order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authority/enums.h"
#include "authority/request_records.h"

namespace kiv::authority {

// The short answer to a request. write_decision emits these six members in this order, and writes
// operator_action_hint as null when it is absent instead of leaving the key out, so the decision
// object always has all six keys.
struct AuthorityDecision {
  std::string decision_id;
  std::string request_id;
  FinalDecision final_decision = FinalDecision::NotApplicable;
  std::string reason_code;
  std::string trace_ref;
  std::optional<std::string> operator_action_hint;
};

// One entry of the working fact set as the trace shows it.
struct FactEnvelopeSummary {
  std::string path;
  SourceClass source_class = SourceClass::UnknownSource;
  std::string source_id;
  bool trusted = false;
};

// The value of each enumerator indexes the texts table in trust_reason_text, so the order here
// must match that table. Each new enumerator needs its text at the same position there.
enum class TrustReason : uint8_t {
  Trusted,
  UnregisteredSource,
  SourceClassMismatch,
  PathNotAllowed,
  MissingEvidenceRef,
  MissingSignature,
  StaleFact,
};

// Looks up the text by the enumerator's underlying value. For example, StaleFact has value 6 and
// gives "stale_fact", and Trusted has value 0 and gives "trusted".
constexpr std::string_view trust_reason_text(TrustReason reason) {
  constexpr std::string_view texts[] = {"trusted",          "unregistered_source",  "source_class_mismatch",
                                        "path_not_allowed", "missing_evidence_ref", "missing_signature",
                                        "stale_fact"};
  return texts[static_cast<size_t>(reason)];
}

// One trust check of one fact, as the trace shows it. write_trust_decision always writes
// required_sources, even as an empty [], and writes evidence_ref only when it is present.
struct FactTrustDecision {
  std::string fact_path;
  std::vector<SourceClass> required_sources;  // the registered source's class, if any
  SourceClass observed_source = SourceClass::UnknownSource;
  bool trusted = false;
  TrustReason reason = TrustReason::Trusted;
  std::optional<std::string> evidence_ref;
};

// Recorded for a policy whose requirements or conditions could not be decided. evaluate_candidate
// sets unknown_reason and availability_classification in fixed pairs: "missing" with
// "caller_omission", and "unknown" with "availability_failure".
struct UnknownDecision {
  std::string policy_id;
  bool unknown_handling_applied = true;
  PolicyModality unknown_modality = PolicyModality::Permission;
  FinalDecision unknown_default_result = FinalDecision::NotApplicable;
  std::string unknown_reason;  // "missing" or "unknown"
  std::vector<std::string> affected_fact_paths;
  std::vector<std::string> fact_source_ids;
  std::string availability_classification;  // "caller_omission" or "availability_failure"
  std::optional<std::string> operator_action_hint;
};

struct CompatibilityLoweringDecision {
  std::string policy_id;
  std::string original_expression;
  bool lowered = false;
  std::optional<std::string> reason;
};

struct ConflictResolutionStep {
  std::string step;
  std::string policy_id;  // one id, or several joined by ","
  std::string result;
};

// write_trace writes every member of this record in declaration order. validation_suite_ref is
// written as null when it is absent, and each list is written as [] when it is empty.
struct DecisionTrace {
  std::string decision_id;
  std::string request_id;
  std::string ir_hash;
  std::vector<std::string> pack_hashes;
  std::string resolver_version;
  std::string resolver_semantics_version;
  std::string resolver_semantics_hash;
  std::string specificity_profile_id;
  std::string specificity_profile_hash;
  std::string specificity_profile_source;
  std::vector<std::string> specificity_profile_conflicts;
  std::string unknown_handling_config_hash;
  std::string compatibility_lowering_version;
  std::string action_request_hash;
  std::vector<FactEnvelopeSummary> fact_envelopes;
  std::vector<FactTrustDecision> fact_trust_decisions;
  std::vector<DerivedFactLineage> derived_fact_lineage;
  std::vector<std::string> candidate_policies;
  std::vector<std::string> applicable_policies;
  std::vector<std::string> incomparable_policies;
  std::vector<UnknownDecision> unknown_decisions;
  std::vector<CompatibilityLoweringDecision> compatibility_lowering_decisions;
  std::vector<ConflictResolutionStep> conflict_resolution_steps;
  FinalDecision final_decision = FinalDecision::NotApplicable;
  ClaimLevel claim_level = ClaimLevel::AuditBacked;
  std::optional<std::string> validation_suite_ref;
  std::string created_at;
};

}  // namespace kiv::authority
