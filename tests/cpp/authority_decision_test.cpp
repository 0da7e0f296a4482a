// Decisions: resolution steps, the trace store's bounds, and the rule that an Allow is
// refused when its trace cannot be kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authority/decision.h"
#include "authority/output_writer.h"
#include "authority/records_reader.h"
#include "authority/resolution.h"

namespace kiv::authority {
namespace {

// Builds a policy whose `applies_to` has one key per path, each with the same value "v". Because
// it uses `emplace`, a repeated path keeps only its first entry.
AuthorityPolicy policy(std::string id, PolicyModality modality, int32_t priority,
                       std::vector<std::string> paths) {
  AuthorityPolicy p;
  p.policy_id = std::move(id);
  p.modality = modality;
  p.priority = priority;
  for (std::string& path : paths) p.applies_to.emplace(std::move(path), "v");
  return p;
}

// Wraps a policy as an evaluation whose condition is Met. A Prohibition gives Deny, and every
// other modality, Obligation and Override included, gives Allow. The evaluation holds a pointer to
// `p`, so `p` must outlive it.
PolicyEvaluation met(const AuthorityPolicy& p) {
  PolicyEvaluation e;
  e.policy = &p;
  e.status = ConditionStatus::Met;
  e.outcome = p.modality == PolicyModality::Prohibition ? FinalDecision::Deny : FinalDecision::Allow;
  return e;
}

// Renders each step as "step(policy_id;result)" followed by a space, so every expected string in
// the tests ends with a trailing space.
std::string steps_text(const Resolution& resolution) {
  std::string out;
  for (const auto& step : resolution.steps)
    out += step.step + "(" + step.policy_id + ";" + step.result + ") ";
  return out;
}

// Every policy is treated as Met and applicable. The pointers into `evaluations` are taken only
// after that vector is fully built, so growing it cannot invalidate them. The evaluations in turn
// point into the caller's `policies`.
std::expected<Resolution, AuthorityError> resolve(const std::vector<AuthorityPolicy>& policies,
                                                  std::vector<std::string> dimensions, bool strict = false) {
  std::vector<PolicyEvaluation> evaluations;
  for (const auto& p : policies) evaluations.push_back(met(p));
  std::vector<const PolicyEvaluation*> applicable;
  for (const auto& e : evaluations) applicable.push_back(&e);
  SpecificityProfile profile;
  profile.dimensions = std::move(dimensions);
  return resolve_policies(applicable, profile, strict);
}

// These cases show that resolution ranks modality first, then priority, then specificity. For
// example, Prohibition "d" at rank 4 beats Permission "p" at rank 2 despite priority 9 against 0,
// and Override "o" at rank 5 beats "d" even at priority -5.
TEST(AuthorityResolution, Steps) {
  using M = PolicyModality;
  struct Case {
    std::vector<AuthorityPolicy> policies;
    std::vector<std::string> dimensions;
    FinalDecision decision;
    const char* steps;
  };
  const Case cases[] = {
      {{policy("a", M::Prohibition, 0, {})}, {}, FinalDecision::Deny, "single_applicable(a;Deny) "},
      {{policy("p", M::Permission, 9, {}), policy("d", M::Prohibition, 0, {})},
       {},
       FinalDecision::Deny,
       "modality_precedence(d;modality_rank=4) modality_resolved(d;Deny) "},
      {{policy("d", M::Prohibition, 0, {}), policy("o", M::Override, -5, {})},
       {},
       FinalDecision::Allow,
       "modality_precedence(o;modality_rank=5) modality_resolved(o;Allow) "},
      {{policy("a", M::Prohibition, 10, {}), policy("b", M::Prohibition, 5, {})},
       {},
       FinalDecision::Deny,
       "modality_precedence(a,b;modality_rank=4) priority_filter(a;priority=10) highest_priority(a;Deny) "},
      {{policy("a", M::Obligation, -2, {}), policy("b", M::Obligation, -2, {}),
        policy("c", M::Obligation, -7, {})},
       {},
       FinalDecision::Escalate,
       "modality_precedence(a,b,c;modality_rank=3) priority_filter(a,b;priority=-2) "
       "specificity_incomparable(a,b;incomparable) "},
      {{policy("a", M::Permission, 1, {"actor.id"}),
        policy("b", M::Permission, 1, {"actor.id", "resource.type"})},
       {"actor", "resource"},
       FinalDecision::Allow,
       "modality_precedence(a,b;modality_rank=2) priority_filter(a,b;priority=1) "
       "specificity_resolved(b;Allow) "},
      {{policy("a", M::Permission, 1, {"actor.id"}), policy("b", M::Permission, 1, {"resource.type"})},
       {"actor", "resource"},
       FinalDecision::Escalate,
       "modality_precedence(a,b;modality_rank=2) priority_filter(a,b;priority=1) "
       "specificity_incomparable(a,b;incomparable) "},
  };
  // ASSERT stops this test at the first case that fails to resolve, so later cases are not checked
  // after that.
  for (const Case& c : cases) {
    auto resolution = resolve(c.policies, c.dimensions);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(resolution->decision, c.decision);
    EXPECT_EQ(steps_text(*resolution), c.steps);
  }
}

// Three tied permissions with no dimensions cannot be ordered by specificity. Non-strict mode
// would escalate here, but strict mode returns an error naming the first incomparable pair, "a"
// and "b".
TEST(AuthorityResolution, StrictModeRefusesIncomparableSpecificity) {
  auto resolution =
      resolve({policy("a", PolicyModality::Permission, 1, {}), policy("b", PolicyModality::Permission, 1, {}),
               policy("c", PolicyModality::Permission, 1, {})},
              {}, true);
  ASSERT_FALSE(resolution.has_value());
  EXPECT_EQ(resolution.error().text(), "[SpecificityConflict] Incomparable specificity between 'a' and 'b'");
}

// The expected four scores for five listed dimensions show that the repeated "actor" is counted
// once. Tracing it: "actor.id" and "actor.role" give actor 2, while "actors" does not match the
// "actor." prefix. "action" gives 1, the two `when` members give condition 2, and resource gets 0.
TEST(AuthorityResolution, SpecificityScores) {
  AuthorityPolicy p =
      policy("a", PolicyModality::Permission, 0, {"actor.id", "actor.role", "actors", "action"});
  p.when = JsonMembers{{"x", 1}, {"y", 2}};
  const std::vector<std::string> dimensions = {"actor", "action", "condition", "actor", "resource"};
  EXPECT_EQ(specificity_scores(p, dimensions), (std::vector<uint64_t>{2, 1, 2, 0}));
}

// One pack holds two policies. "allow-read" permits action "read" and "deny-delete" prohibits
// action "delete". An operation such as "write" matches neither policy.
const char* kAllowConfig = R"({
  "resolver_semantics_version": "1",
  "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "h"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                       "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
  "fact_sources": [], "fact_transforms": [],
  "authority_packs": [{"id": "pack", "version": "1", "semantics_version": "1",
    "required_specificity_profile": "profile", "hash": "ph", "policies": [
      {"policy_id": "allow-read", "modality": "Permission", "priority": 0, "applies_to": {"action": "read"},
       "semantics_version": "1"},
      {"policy_id": "deny-delete", "modality": "Prohibition", "priority": 0, "applies_to": {"action": "delete"},
       "semantics_version": "1"}]}],
  "compatibility_lowering_version": "c1", "resolver_version": "r1"})";

// Reads the shared config, builds the environment with the given trace store limits and validates
// it. Each stage is checked with EXPECT, so a failure is reported without stopping at that point.
AuthorityEnvironment validated_environment(TraceStoreLimits limits) {
  auto config = read_config(kAllowConfig);
  EXPECT_TRUE(config.has_value()) << config.error().message;
  auto environment = build_environment(*config, limits);
  EXPECT_TRUE(environment.has_value());
  EXPECT_TRUE(validate(*environment).has_value());
  return std::move(*environment);
}

// The operation is spliced into the JSON text as is. Every request shares request_id "r1" and the
// same `requested_at`.
AuthorityRequest request_for(std::string operation) {
  auto request = read_request(R"({"request_id": "r1", "actor": {"id": "u"}, "operation": ")" + operation +
                              R"(", "resource": {"type": "doc"}, "requested_at": "2024-05-01T12:00:00Z"})");
  EXPECT_TRUE(request.has_value());
  return *request;
}

// With limits of zero traces and zero bytes, no trace can be kept. The read, which would be an
// Allow, is therefore refused with TracePersistenceFailure.
TEST(AuthorityDecision, AllowIsRefusedWhenItsTraceCannotBeKept) {
  AuthorityEnvironment environment = validated_environment(TraceStoreLimits{0, 0});
  auto allowed = evaluate(environment, request_for("read"), {});
  ASSERT_FALSE(allowed.has_value());
  EXPECT_EQ(
      allowed.error().text(),
      "[TracePersistenceFailure] Trace persistence failed: Cannot confirm high-impact decision without trace "
      "persistence");
  EXPECT_EQ(allowed.error().operator_hint, "Check evidence sink availability and retry");

  // Other decisions are returned as if the trace had been kept.
  for (const char* operation : {"delete", "write"}) {
    // "delete" resolves to Deny and "write" matches no policy; both are returned even though
    // nothing is stored.
    auto other = evaluate(environment, request_for(operation), {});
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->decision.final_decision, FinalDecision::Allow);
  }
  // The store stays empty, confirming that the non-Allow decisions were returned without any trace
  // being kept.
  EXPECT_EQ(environment.trace_store->size(), 0u);
}

// With a cap of three traces, five evaluations evict the two oldest. The kept traces are ordered
// oldest first, so they run from `ids[2]` to `ids[4]`.
TEST(AuthorityDecision, TraceStoreKeepsTheMostRecentTraces) {
  AuthorityEnvironment environment = validated_environment(TraceStoreLimits{3, size_t{1} << 20});
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    auto evaluation = evaluate(environment, request_for("read"), {});
    ASSERT_TRUE(evaluation.has_value()) << evaluation.error().text();
    ids.push_back(evaluation->decision.decision_id);
    // The serialized trace returned with the evaluation must be exactly what `write_trace`
    // produces for the structured trace.
    EXPECT_EQ(*evaluation->trace_json, write_trace(evaluation->trace));
  }
  auto kept = environment.trace_store->traces();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[0]->starts_with(R"({"decision_id":")" + ids[2]));
  EXPECT_TRUE(kept[2]->starts_with(R"({"decision_id":")" + ids[4]));
}

// A one-byte limit is smaller than any trace, yet the store still keeps the newest one. Its byte
// count then equals that trace's length.
TEST(AuthorityDecision, TraceStoreByteLimitKeepsAtLeastTheNewest) {
  AuthorityEnvironment environment = validated_environment(TraceStoreLimits{100, 1});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(evaluate(environment, request_for("read"), {}).has_value());
  EXPECT_EQ(environment.trace_store->size(), 1u);
  auto kept = environment.trace_store->traces();
  EXPECT_EQ(environment.trace_store->bytes(), kept[0]->size());
}

// Over 1100 Deny evaluations the store count ends exactly at the default `max_traces`, so even
// Deny traces are stored, and they are bounded by default.
TEST(AuthorityDecision, DefaultStoreIsBounded) {
  AuthorityEnvironment environment = validated_environment(TraceStoreLimits{});
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(evaluate(environment, request_for("delete"), {}).has_value());
  EXPECT_EQ(environment.trace_store->size(), TraceStoreLimits{}.max_traces);
}

// A request rejected for an empty request_id leaves the store empty.
TEST(AuthorityDecision, FailedEvaluationsStoreNothing) {
  AuthorityEnvironment environment = validated_environment(TraceStoreLimits{});
  AuthorityRequest request = request_for("read");
  request.request_id.clear();
  auto refused = evaluate(environment, request, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "[InvalidRequest] request_id is required");
  EXPECT_EQ(environment.trace_store->size(), 0u);
}

// Each case blanks two fields, and the message names the earlier one. This fixes the check order
// as request_id, then actor.id, then operation, then resource.
TEST(AuthorityDecision, RequestChecksInOrder) {
  struct Case {
    std::function<void(AuthorityRequest&)> change;
    const char* text;
  };
  const Case cases[] = {
      {[](auto& r) {
         r.request_id.clear();
         r.actor.id.clear();
       },
       "[InvalidRequest] request_id is required"},
      {[](auto& r) {
         r.actor.id.clear();
         r.operation.clear();
       },
       "[InvalidRequest] actor.id is required"},
      {[](auto& r) { r.operation.clear(); }, "[InvalidRequest] operation is required"},
      {[](auto& r) { r.resource.type.reset(); },
       "[InvalidRequest] resource must include at least id or type"},
  };
  for (const Case& c : cases) {
    AuthorityRequest request = request_for("read");
    c.change(request);
    auto checked = check_request(request);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().text(), c.text);
  }
  // Values made only of whitespace pass the check, so the checks test for emptiness, not
  // blankness.
  AuthorityRequest blanks = request_for(" ");
  blanks.request_id = " ";
  EXPECT_TRUE(check_request(blanks).has_value());
}

}  // namespace
}  // namespace kiv::authority
