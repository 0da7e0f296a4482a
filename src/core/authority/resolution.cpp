// The precedence steps that resolve several applicable policies.
#include "authority/resolution.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::authority {
namespace {

using Kept = std::vector<const PolicyEvaluation*>;

// Joins the kept policy ids with bare commas in their kept order, for example "p1,p3", so that a
// single step can name every survivor of a filter.
std::string joined_ids(const Kept& kept) {
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += ',';
    out += kept[i]->policy->policy_id;
  }
  return out;
}

// The final step naming one policy and its outcome.
Resolution decided_by(Resolution resolution, std::string_view step, const PolicyEvaluation& winner) {
  // Takes the resolution by value, so each caller moves in the steps gathered so far. It appends
  // the deciding step with the winner's id and outcome name, and takes the final decision from the
  // winner's outcome.
  resolution.steps.push_back(ConflictResolutionStep{std::string(step), winner.policy->policy_id,
                                                    std::string(outcome_name(winner.outcome))});
  resolution.decision = winner.outcome;
  return resolution;
}

// Keeps the evaluations whose `key` is highest, in order.
template <class Key>
Kept keep_highest(const Kept& policies, Key key) {
  // Requires a non-empty list because of front(). The first pass finds the best key and the second
  // keeps every tie in input order, so candidate order survives. For example, ranks 2, 3, 3 give
  // best 3 and keep the second and third evaluations.
  auto best = key(*policies.front());
  for (const PolicyEvaluation* evaluation : policies) best = std::max(best, key(*evaluation));
  Kept kept;
  for (const PolicyEvaluation* evaluation : policies) {
    if (key(*evaluation) == best) kept.push_back(evaluation);
  }
  return kept;
}

// A path counts towards a dimension when it equals it or extends it at a dot: "resource" and
// "resource.type" count for "resource", but "resource_kind" does not.
bool counts_towards(std::string_view path, std::string_view dimension) {
  return path == dimension ||
         (path.size() > dimension.size() && path.starts_with(dimension) && path[dimension.size()] == '.');
}

// `a` is dominated by `b`: no higher anywhere and lower somewhere.
bool dominated(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  // Both vectors come from specificity_scores with the same dimensions, so they have equal length.
  // Equal vectors are not dominated, which means two policies with identical scores both survive.
  bool lower_somewhere = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] > b[i]) return false;
    if (a[i] < b[i]) lower_somewhere = true;
  }
  return lower_somewhere;
}

// Scores are computed once and then compared pairwise; a policy survives when no other policy
// dominates it. For example, [2,0] against [1,0] leaves only the first, while [2,0] against [0,1]
// keeps both because each is higher somewhere.
Kept specificity_survivors(const Kept& policies, std::span<const std::string> dimensions) {
  std::vector<std::vector<uint64_t>> scores;
  scores.reserve(policies.size());
  for (const PolicyEvaluation* evaluation : policies) {
    scores.push_back(specificity_scores(*evaluation->policy, dimensions));
  }
  Kept survivors;
  for (size_t i = 0; i < policies.size(); ++i) {
    // The pairwise comparison grows with the square of the candidate count, so the cancellation
    // poll runs once per candidate.
    util::poll_cancellation();
    bool is_dominated = false;
    for (size_t j = 0; j < policies.size() && !is_dominated; ++j) {
      is_dominated = j != i && dominated(scores[i], scores[j]);
    }
    if (!is_dominated) survivors.push_back(policies[i]);
  }
  return survivors;
}

}  // namespace

// A repeated dimension is skipped, so there is one score per distinct dimension in first-seen
// order. The views in `seen` point into `dimensions`, which outlives the loop. For example,
// dimensions {"resource","condition","resource"} with applies_to keys "resource.type",
// "resource.id" and "actor", and two `when` entries, give [2, 2].
std::vector<uint64_t> specificity_scores(const AuthorityPolicy& policy,
                                         std::span<const std::string> dimensions) {
  std::vector<uint64_t> scores;
  std::vector<std::string_view> seen;
  for (const std::string& dimension : dimensions) {
    if (std::find(seen.begin(), seen.end(), std::string_view(dimension)) != seen.end()) continue;
    seen.push_back(dimension);
    uint64_t score = 0;
    for (const auto& entry : policy.applies_to) {
      if (counts_towards(entry.first, dimension)) ++score;
    }
    // The "condition" dimension also gains one point per entry of the policy's `when`, on top of
    // any applies_to keys that count towards it.
    if (dimension == "condition" && policy.when) score += policy.when->size();
    scores.push_back(score);
  }
  return scores;
}

// Each filter narrows the survivors of the previous one and records a step even when it removes
// nothing. Once one evaluation is left, decided_by records the final step and ends resolution.
std::expected<Resolution, AuthorityError> resolve_policies(
    std::span<const PolicyEvaluation* const> applicable, const SpecificityProfile& profile,
    bool strict_mode) {
  Resolution resolution;
  // A lone applicable policy decides at once with a single step. front() relies on the documented
  // precondition that the span is not empty.
  if (applicable.size() == 1)
    return decided_by(std::move(resolution), "single_applicable", *applicable.front());

  // Keeps the highest modality rank. Every survivor shares that rank, so the front one stands for
  // all of them in the step's detail.
  Kept kept = keep_highest(Kept(applicable.begin(), applicable.end()),
                           [](const PolicyEvaluation& e) { return modality_rank(e.policy->modality); });
  resolution.steps.push_back(
      ConflictResolutionStep{"modality_precedence", joined_ids(kept),
                             fmt::format("modality_rank={}", modality_rank(kept.front()->policy->modality))});
  if (kept.size() == 1) return decided_by(std::move(resolution), "modality_resolved", *kept.front());

  // Among the survivors of the modality step, only the highest numeric priority is kept.
  kept = keep_highest(kept, [](const PolicyEvaluation& e) { return e.policy->priority; });
  resolution.steps.push_back(ConflictResolutionStep{
      "priority_filter", joined_ids(kept), fmt::format("priority={}", kept.front()->policy->priority)});
  if (kept.size() == 1) return decided_by(std::move(resolution), "highest_priority", *kept.front());

  // Dominance is a strict order on a finite set, so at least one evaluation survives. When the
  // count is not one, there are at least two, which makes survivors[1] below valid.
  Kept survivors = specificity_survivors(kept, profile.dimensions);
  if (survivors.size() == 1)
    return decided_by(std::move(resolution), "specificity_resolved", *survivors.front());

  resolution.steps.push_back(
      ConflictResolutionStep{"specificity_incomparable", joined_ids(survivors), "incomparable"});
  // In strict mode the error names the first two survivors in candidate order and passes their ids
  // through util::echo. The steps gathered so far are dropped with the resolution.
  if (strict_mode) {
    return std::unexpected(authority_error(AuthorityErrorKind::SpecificityConflict,
                                           fmt::format("Incomparable specificity between '{}' and '{}'",
                                                       util::echo(survivors[0]->policy->policy_id),
                                                       util::echo(survivors[1]->policy->policy_id))));
  }
  // Outside strict mode, incomparable survivors escalate, and the steps up to the incomparable one
  // are returned with the decision.
  resolution.decision = FinalDecision::Escalate;
  return resolution;
}

}  // namespace kiv::authority
