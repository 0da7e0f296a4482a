// Requirements, conditions and the outcome of one candidate policy.
#include "authority/policy_evaluation.h"

#include <nlohmann/json.hpp>

#include "authority/fact_queries.h"

namespace kiv::authority {
namespace {

enum class EntryStatus { Holds, Fails, Unknown };

// Unknown when condition_value finds no value at the path. An expected object with an "__neq"
// member inverts the test: {"__neq": "prod"} holds for "dev" and fails for "prod". Any other
// expected value, including an object without "__neq", must be equal to the fact's value.
EntryStatus judge_condition(const WorkingFactSet& facts, std::string_view path, const util::Json& expected) {
  const util::Json* value = condition_value(facts, path);
  if (value == nullptr) return EntryStatus::Unknown;
  if (expected.is_object()) {
    auto different_from = expected.find("__neq");
    if (different_from != expected.end()) {
      return util::json_equal(*value, *different_from) ? EntryStatus::Fails : EntryStatus::Holds;
    }
  }
  return util::json_equal(*value, expected) ? EntryStatus::Holds : EntryStatus::Fails;
}

// A missing or empty "when" counts as met. The first failing entry returns NotMet at once, even
// after an unknown entry, so Unknown results only when no entry fails. Entries are visited in
// ascending key order, because JsonMembers is a std::map.
ConditionStatus judge_conditions(const AuthorityPolicy& policy, const WorkingFactSet& facts) {
  if (!policy.when || policy.when->empty()) return ConditionStatus::Met;
  bool any_unknown = false;
  for (const auto& [path, expected] : *policy.when) {
    switch (judge_condition(facts, path, expected)) {
      case EntryStatus::Fails:
        return ConditionStatus::NotMet;
      case EntryStatus::Unknown:
        any_unknown = true;
        break;
      case EntryStatus::Holds:
        break;
    }
  }
  return any_unknown ? ConditionStatus::Unknown : ConditionStatus::Met;
}

// Fills only the fields that both unknown paths share. The caller sets unknown_reason,
// availability_classification and, for the missing case, affected_fact_paths.
UnknownDecision unknown_decision(const AuthorityPolicy& policy, FinalDecision default_result) {
  UnknownDecision entry;
  entry.policy_id = policy.policy_id;
  entry.unknown_handling_applied = true;
  entry.unknown_modality = policy.modality;
  entry.unknown_default_result = default_result;
  return entry;
}

}  // namespace

// Each of the four modalities has its own configured default. The final return, Deny, is reached
// only for a value outside the four enumerators.
FinalDecision unknown_default(const UnknownHandlingConfig& config, PolicyModality modality) {
  switch (modality) {
    case PolicyModality::Permission:
      return config.permission.default_decision;
    case PolicyModality::Prohibition:
      return config.prohibition.default_decision;
    case PolicyModality::Obligation:
      return config.obligation.default_decision;
    case PolicyModality::Override:
      return config.override_.default_decision;
  }
  return FinalDecision::Deny;
}

// Every requirement is checked, so all unmet paths are collected, not only the first. If any
// requirement is unmet, the result is Unknown with reason "missing", and the "when" conditions are
// never judged.
PolicyEvaluation evaluate_candidate(const AuthorityPolicy& policy, const WorkingFactSet& facts,
                                    const UnknownHandlingConfig& unknown_handling,
                                    util::Timestamp policy_time) {
  PolicyEvaluation evaluation;
  evaluation.policy = &policy;
  std::vector<std::string> unmet_paths;
  for (const FactRequirement& requirement : policy.requires_fact) {
    if (match_requirement(facts, requirement, policy_time) == nullptr)
      unmet_paths.push_back(requirement.fact_path);
  }
  if (!unmet_paths.empty()) {
    evaluation.status = ConditionStatus::Unknown;
    evaluation.outcome = unknown_default(unknown_handling, policy.modality);
    evaluation.unknown = unknown_decision(policy, evaluation.outcome);
    evaluation.unknown->unknown_reason = "missing";
    evaluation.unknown->availability_classification = "caller_omission";
    evaluation.unknown->affected_fact_paths = std::move(unmet_paths);
    return evaluation;
  }
  // The conditions are judged only when every requirement found a matching fact.
  evaluation.status = judge_conditions(policy, facts);
  switch (evaluation.status) {
    // A Prohibition denies, and every other modality, including Obligation and Override, allows.
    case ConditionStatus::Met:
      evaluation.outcome =
          policy.modality == PolicyModality::Prohibition ? FinalDecision::Deny : FinalDecision::Allow;
      break;
    case ConditionStatus::NotMet:
      evaluation.outcome = FinalDecision::NotApplicable;
      break;
    case ConditionStatus::Unknown:
      evaluation.outcome = unknown_default(unknown_handling, policy.modality);
      // On this path affected_fact_paths stays empty, because it is filled only when requirements
      // are unmet.
      evaluation.unknown = unknown_decision(policy, evaluation.outcome);
      evaluation.unknown->unknown_reason = "unknown";
      evaluation.unknown->availability_classification = "availability_failure";
      break;
  }
  return evaluation;
}

// A NotMet policy is never applicable. An Unknown policy is also dropped when its configured
// default is NotApplicable.
bool is_applicable(const PolicyEvaluation& evaluation) {
  return evaluation.status == ConditionStatus::Met || (evaluation.status == ConditionStatus::Unknown &&
                                                       evaluation.outcome != FinalDecision::NotApplicable);
}

}  // namespace kiv::authority
