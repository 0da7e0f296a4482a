// Evaluating one candidate policy against the working fact set, with explicit handling
// of conditions that cannot be decided for lack of facts.
#pragma once

#include <optional>

#include "authority/config_records.h"
#include "authority/output_records.h"
#include "authority/pack_records.h"
#include "authority/working_fact_set.h"
#include "util/timestamp.h"

namespace kiv::authority {

enum class ConditionStatus { Met, NotMet, Unknown };

struct PolicyEvaluation {
  const AuthorityPolicy* policy = nullptr;
  ConditionStatus status = ConditionStatus::NotMet;
  FinalDecision outcome = FinalDecision::NotApplicable;
  std::optional<UnknownDecision> unknown;  // set exactly when the status is unknown
};

// The configured default for conditions of this modality that cannot be decided.
FinalDecision unknown_default(const UnknownHandlingConfig& config, PolicyModality modality);

// Requirements first (any unmet: unknown, "missing"), then the "when" conditions.
PolicyEvaluation evaluate_candidate(const AuthorityPolicy& policy, const WorkingFactSet& facts,
                                    const UnknownHandlingConfig& unknown_handling,
                                    util::Timestamp policy_time);

// Met, or unknown with a default other than NotApplicable.
bool is_applicable(const PolicyEvaluation& evaluation);

}  // namespace kiv::authority
