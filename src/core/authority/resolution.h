// Resolution of the applicable policies into one final decision through the fixed
// precedence steps: single policy, modality rank, priority, specificity.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "authority/config_records.h"
#include "authority/error.h"
#include "authority/output_records.h"
#include "authority/policy_evaluation.h"

namespace kiv::authority {

struct Resolution {
  FinalDecision decision = FinalDecision::NotApplicable;
  std::vector<ConflictResolutionStep> steps;
};

// `applicable` is not empty and in candidate order. In strict mode, incomparable
// specificity fails (SpecificityConflict); otherwise it escalates.
std::expected<Resolution, AuthorityError> resolve_policies(
    std::span<const PolicyEvaluation* const> applicable, const SpecificityProfile& profile, bool strict_mode);

// The specificity scores of a policy, one per distinct dimension of `dimensions`.
std::vector<uint64_t> specificity_scores(const AuthorityPolicy& policy,
                                         std::span<const std::string> dimensions);

}  // namespace kiv::authority
