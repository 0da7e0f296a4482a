// The evaluation steps, the decision and the trace.
#include "authority/decision.h"

#include "authority/candidates.h"
#include "authority/fact_queries.h"
#include "authority/fact_resolution.h"
#include "authority/output_writer.h"
#include "authority/policy_evaluation.h"
#include "authority/resolution.h"
#include "authority/trace_hashes.h"
#include "util/uuid.h"
#include "util/cancellation.h"

namespace kiv::authority {
namespace {

using Kind = AuthorityErrorKind;

// What the policy stage settled: the decision, its reason and the policy sets.
struct Outcome {
  // NotApplicable is what decide returns when no candidate exists or no candidate remains
  // applicable after evaluation.
  FinalDecision decision = FinalDecision::NotApplicable;
  std::string reason_code;
  std::vector<std::string> candidate_ids;
  std::vector<std::string> applicable_ids;
  std::vector<UnknownDecision> unknown_decisions;
  std::vector<ConflictResolutionStep> steps;
};

// Keeps the order of `policies`, so the ids follow pack order and then policy order.
std::vector<std::string> ids_of(const std::vector<const AuthorityPolicy*>& policies) {
  std::vector<std::string> ids;
  ids.reserve(policies.size());
  for (const AuthorityPolicy* policy : policies) ids.push_back(policy->policy_id);
  return ids;
}

// Every candidate is evaluated before applicability is judged. Because of this, unknown_decisions
// collects entries from all candidates, including ones later found not applicable.
std::expected<Outcome, AuthorityError> decide(const AuthorityEnvironment& environment,
                                              const WorkingFactSet& facts,
                                              const std::vector<const AuthorityPolicy*>& candidates) {
  Outcome outcome;
  outcome.candidate_ids = ids_of(candidates);
  // With no candidates, no policy is evaluated and the decision stays NotApplicable.
  if (candidates.empty()) {
    outcome.reason_code = "no_applicable_policy";
    return outcome;
  }
  std::vector<PolicyEvaluation> evaluations;
  evaluations.reserve(candidates.size());
  for (const AuthorityPolicy* policy : candidates) {
    util::poll_cancellation();
    evaluations.push_back(
        evaluate_candidate(*policy, facts, environment.unknown_handling, util::Timestamp::now()));
    if (evaluations.back().unknown) outcome.unknown_decisions.push_back(*evaluations.back().unknown);
  }
  // The pointers point into `evaluations`, which must not grow after this point or they would
  // dangle.
  std::vector<const PolicyEvaluation*> applicable;
  for (const PolicyEvaluation& evaluation : evaluations) {
    if (!is_applicable(evaluation)) continue;
    applicable.push_back(&evaluation);
    outcome.applicable_ids.push_back(evaluation.policy->policy_id);
  }
  if (applicable.empty()) {
    outcome.reason_code = "no_applicable_policy_after_evaluation";
    return outcome;
  }
  auto resolution = resolve_policies(applicable, environment.specificity_profile, environment.strict_mode);
  // A resolution error ends the evaluation before any decision id or trace exists.
  if (!resolution) return std::unexpected(resolution.error());
  outcome.decision = resolution->decision;
  outcome.steps = std::move(resolution->steps);
  // The reason code is built from the last resolution step. For example, Deny with a last step
  // from policy "p2" gives "denied_by_p2". With no steps it gives "denied_by_resolver".
  const std::string_view decided_by =
      outcome.steps.empty() ? std::string_view("resolver") : std::string_view(outcome.steps.back().policy_id);
  outcome.reason_code = std::string(decision_word(outcome.decision)) + "_by_" + std::string(decided_by);
  return outcome;
}

DecisionTrace build_trace(const AuthorityEnvironment& environment, const AuthorityRequest& request,
                          std::string decision_id, ResolvedFacts resolved, Outcome outcome) {
  DecisionTrace trace;
  trace.decision_id = std::move(decision_id);
  trace.request_id = request.request_id;
  // The IR hash covers only the candidate ids, in selection order.
  trace.ir_hash = stable_text_hash(ir_hash_text(outcome.candidate_ids));
  trace.pack_hashes.reserve(environment.packs.size());
  for (const AuthorityPack& pack : environment.packs) trace.pack_hashes.push_back(pack.hash);
  trace.resolver_version = environment.resolver_version;
  trace.resolver_semantics_version = environment.resolver_semantics_version;
  trace.resolver_semantics_hash = environment.resolver_semantics_hash;
  trace.specificity_profile_id = environment.specificity_profile.id;
  trace.specificity_profile_hash = environment.specificity_profile.hash;
  trace.specificity_profile_source = "environment";
  trace.unknown_handling_config_hash = environment.unknown_handling_config_hash;
  trace.compatibility_lowering_version = environment.compatibility_lowering_version;
  trace.action_request_hash = stable_text_hash(action_request_text(request));
  // The resolved facts are moved into the summary, so `resolved` must not be used afterwards.
  trace.fact_envelopes = envelope_summary(std::move(resolved.facts));
  trace.fact_trust_decisions = std::move(resolved.trust_decisions);
  trace.derived_fact_lineage = std::move(resolved.lineage);
  trace.candidate_policies = std::move(outcome.candidate_ids);
  trace.applicable_policies = std::move(outcome.applicable_ids);
  trace.unknown_decisions = std::move(outcome.unknown_decisions);
  trace.conflict_resolution_steps = std::move(outcome.steps);
  trace.final_decision = outcome.decision;
  trace.claim_level = ClaimLevel::AuditBacked;
  // created_at is read when the trace is built, after evaluation, so it is later than the
  // evaluation timestamps.
  trace.created_at = util::Timestamp::now().to_rfc3339();
  return trace;
}

// Adds an operator hint to the error. It is also used when no decision id can be made, even though
// nothing was written then.
AuthorityError persistence_failure(std::string_view reason) {
  AuthorityError error =
      authority_error(Kind::TracePersistenceFailure, "Trace persistence failed: " + std::string(reason));
  error.operator_hint = "Check evidence sink availability and retry";
  return error;
}

}  // namespace

// The checks run in order and the first failure is returned. A resource passes if it has either an
// id or a type.
std::expected<void, AuthorityError> check_request(const AuthorityRequest& request) {
  auto invalid = [](const char* message) {
    return std::unexpected(authority_error(Kind::InvalidRequest, message));
  };
  if (request.request_id.empty()) return invalid("request_id is required");
  if (request.actor.id.empty()) return invalid("actor.id is required");
  if (request.operation.empty()) return invalid("operation is required");
  if (!request.resource.id && !request.resource.type)
    return invalid("resource must include at least id or type");
  return {};
}

std::expected<Evaluation, AuthorityError> evaluate(const AuthorityEnvironment& environment,
                                                   const AuthorityRequest& request,
                                                   std::vector<FactEnvelope> caller_facts) {
  // The environment must have passed validate() first; otherwise nothing is resolved or stored.
  if (!environment.validated) {
    return std::unexpected(authority_error(Kind::InvalidAuthorityEnvironment,
                                           "Environment not validated. Call validate() first."));
  }
  if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());
  // Facts are resolved before candidates are selected, and any fact error stops the evaluation.
  // Candidate selection reads only the request.
  auto resolved = resolve_facts(environment, request, std::move(caller_facts), util::Timestamp::now());
  if (!resolved) return std::unexpected(resolved.error());
  auto outcome = decide(environment, resolved->facts, select_candidates(environment, request));
  if (!outcome) return std::unexpected(outcome.error());

  // Without an identifier the decision cannot be traced, whatever it is.
  auto decision_id = util::Uuid::v4();
  if (!decision_id) return std::unexpected(persistence_failure(decision_id.error().message));

  Evaluation evaluation;
  evaluation.decision.decision_id = decision_id->to_string();
  evaluation.decision.request_id = request.request_id;
  evaluation.decision.final_decision = outcome->decision;
  evaluation.decision.reason_code = outcome->reason_code;
  // trace_ref is the decision id itself, which links the decision to its stored trace.
  evaluation.decision.trace_ref = evaluation.decision.decision_id;
  evaluation.trace = build_trace(environment, request, evaluation.decision.decision_id, std::move(*resolved),
                                 std::move(*outcome));
  // The trace is written once, and the same shared text goes to the store and into the result.
  evaluation.trace_json = std::make_shared<const std::string>(write_trace(evaluation.trace));
  auto stored = environment.trace_store->append(evaluation.trace_json);
  // A failed append blocks only an Allow. Deny, Escalate, NotApplicable and Reject are still
  // returned, without a stored trace.
  if (!stored && evaluation.decision.final_decision == FinalDecision::Allow) {
    return std::unexpected(
        persistence_failure("Cannot confirm high-impact decision without trace persistence"));
  }
  return evaluation;
}

}  // namespace kiv::authority
