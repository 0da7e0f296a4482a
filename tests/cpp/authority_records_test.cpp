// Reading authority records (defaults, shapes, error texts) and writing the decision and
// trace records in their declared key order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authority/output_writer.h"
#include "authority/record_io.h"
#include "authority/records_reader.h"

namespace kiv::authority {
namespace {

// A config with every collection empty and strict_mode omitted, which read_config accepts. Its
// override default is spelled "not_applicable".
constexpr const char* kMinimalConfig = R"({
  "resolver_semantics_version": "1",
  "specificity_profile": {"id": "p", "dimensions": [], "scoring_rules": {}, "hash": "h"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                       "obligation": {"default": "escalate"}, "override_": {"default": "not_applicable"}},
  "fact_sources": [], "fact_transforms": [], "authority_packs": [],
  "compatibility_lowering_version": "c1", "resolver_version": "r1"})";

util::Json parsed(const char* text) {
  return *util::parse_json(text);
}

TEST(AuthorityRecords, ConfigDefaultsAndRequiredFields) {
  auto config = read_config(kMinimalConfig);
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_FALSE(config->strict_mode);
  EXPECT_EQ(config->unknown_handling.obligation.default_decision, FinalDecision::Escalate);
  EXPECT_EQ(config->unknown_handling.override_.default_decision, FinalDecision::NotApplicable);

  // Removes the key together with its leading comma, so the remaining JSON stays well formed.
  std::string without_resolver_version = kMinimalConfig;
  without_resolver_version.replace(without_resolver_version.find(", \"resolver_version\": \"r1\""),
                                   std::string_view(", \"resolver_version\": \"r1\"").size(), "");
  auto refused = read_config(without_resolver_version);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message.starts_with("missing field `resolver_version` at line 7 column"))
      << refused.error().message;
}

// The config keeps authority_packs as raw JSON without checking them, so even 5 is accepted. Each
// pack is parsed later by read_pack.
TEST(AuthorityRecords, PacksStayJsonUntilRead) {
  std::string text = kMinimalConfig;
  text.replace(text.find("\"authority_packs\": []"), std::string_view("\"authority_packs\": []").size(),
               R"("authority_packs": [5, {"id": "x"}])");
  auto config = read_config(text);
  ASSERT_TRUE(config.has_value()) << config.error().message;
  ASSERT_EQ(config->authority_packs.size(), 2u);
  // Errors of packs read from values carry no position into a text the caller never wrote.
  EXPECT_EQ(read_pack(config->authority_packs[0]).error().message,
            "invalid type: integer `5`, expected struct AuthorityPack");
  EXPECT_EQ(read_pack(config->authority_packs[1]).error().message, "missing field `version`");
}

// A policy may be an object or an array of its fields by position. The array form here sets, among
// others, policy_id, modality, priority, override_spec and description, with null for absent
// options. max_age is read as [seconds, nanoseconds]. An omitted when comes out absent, and
// omitted allowed_source_ids come out empty.
TEST(AuthorityRecords, PolicyShapes) {
  auto pack = read_pack(parsed(R"({
    "id": "k", "version": "1", "semantics_version": "1", "required_specificity_profile": "p", "hash": "h",
    "policies": [
      {"policy_id": "a", "modality": "Prohibition", "priority": -3, "applies_to": {"action": "delete"},
       "semantics_version": "1",
       "requires_fact": [{"fact_path": "x", "allowed_source_classes": ["attested"], "max_age": [60, 5]}]},
      ["b", "Override", 7, {}, null, [], "1", {"permits": ["a"]}, null, "d", null]
    ]})"));
  ASSERT_TRUE(pack.has_value()) << pack.error().message;
  const AuthorityPolicy& first = pack->policies[0];
  EXPECT_EQ(first.modality, PolicyModality::Prohibition);
  EXPECT_EQ(first.priority, -3);
  EXPECT_FALSE(first.when.has_value());
  ASSERT_EQ(first.requires_fact.size(), 1u);
  EXPECT_EQ(first.requires_fact[0].max_age, (util::Duration{60, 5}));
  EXPECT_TRUE(first.requires_fact[0].allowed_source_ids.empty());
  const AuthorityPolicy& second = pack->policies[1];
  EXPECT_EQ(second.modality, PolicyModality::Override);
  ASSERT_TRUE(second.override_spec.has_value());
  EXPECT_EQ(second.override_spec->permits, std::vector<std::string>{"a"});
  EXPECT_EQ(second.description, "d");
}

// Each message is the reader's exact text. Modality names are case-sensitive. priority must fit
// i32, and 2147483648 is one past its maximum of 2147483647. applies_to must be a map. max_age
// must be a two-element [seconds, nanoseconds] array, with seconds not negative and nanoseconds at
// most 999999999.
TEST(AuthorityRecords, PolicyFieldErrors) {
  struct Case {
    const char* policy;
    const char* message;
  };
  const Case cases[] = {
      {R"({"policy_id": "a", "modality": "permission", "priority": 1, "applies_to": {}, "semantics_version": "1"})",
       "unknown variant `permission`, expected one of `Permission`, `Prohibition`, `Obligation`, `Override`"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 2147483648, "applies_to": {},
           "semantics_version": "1"})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": [], "semantics_version": "1"})",
       "invalid type: sequence, expected a map"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1",
           "requires_fact": [{"fact_path": "x", "allowed_source_classes": [], "max_age": [1, 1000000000]}]})",
       "invalid value: integer `1000000000`, expected nanoseconds at most 999999999"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1",
           "requires_fact": [{"fact_path": "x", "allowed_source_classes": [], "max_age": [1]}]})",
       "invalid length 1, expected struct Duration with 2 elements"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1",
           "requires_fact": [{"fact_path": "x", "allowed_source_classes": [], "max_age": [-1, 0]}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1",
           "requires_fact": [{"fact_path": "x", "allowed_source_classes": [], "max_age": {"secs": 1, "nanos": 0}}]})",
       "invalid type: map, expected a duration [seconds, nanoseconds]"},
  };
  for (const Case& c : cases) {
    // Wraps each policy in an otherwise valid pack, so the error can come only from the policy.
    std::string pack =
        R"({"id": "k", "version": "1", "semantics_version": "1", "required_specificity_profile": "p",
                           "hash": "h", "policies": [)";
    pack += c.policy;
    pack += "]}";
    auto read = read_pack(parsed(pack.c_str()));
    ASSERT_FALSE(read.has_value()) << c.policy;
    EXPECT_EQ(read.error().message, c.message);
  }
}

// Seconds up to the u64 maximum are accepted and clamped to INT64_MAX rather than rejected, and
// the nanoseconds are kept.
TEST(AuthorityRecords, HugeMaxAgeSecondsAreHeldAtTheLargestDuration) {
  auto pack = read_pack(parsed(R"({"id": "k", "version": "1", "semantics_version": "1",
    "required_specificity_profile": "p", "hash": "h", "policies": [{"policy_id": "a", "modality": "Permission",
    "priority": 1, "applies_to": {}, "semantics_version": "1", "requires_fact": [{"fact_path": "x",
    "allowed_source_classes": [], "max_age": [18446744073709551615, 999999999]}]}]})"));
  ASSERT_TRUE(pack.has_value()) << pack.error().message;
  EXPECT_EQ(pack->policies[0].requires_fact[0].max_age, (util::Duration{INT64_MAX, 999999999}));
}

// Unknown resource keys (owner, tags) are kept in extra, while a null id reads as absent. Omitted
// actor groups come out empty, and an omitted context comes out absent.
TEST(AuthorityRecords, RequestResourceKeepsExtraAttributes) {
  auto request = read_request(R"({"request_id": "r", "actor": {"id": "u"}, "operation": "read",
      "resource": {"type": "doc", "owner": "bob", "id": null, "tags": [1]},
      "requested_at": "2024-05-01T12:00:00Z"})");
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->resource.type, "doc");
  EXPECT_FALSE(request->resource.id.has_value());
  ASSERT_EQ(request->resource.extra.size(), 2u);
  EXPECT_EQ(request->resource.extra.at("owner"), "bob");
  EXPECT_TRUE(request->actor.groups.empty());
  EXPECT_FALSE(request->context.has_value());
}

// Errors from request text end with the position where reading stopped. Reading stops at the first
// bad value, so cases that also lack requested_at report only the earlier error. Year 10000 fails
// as invalid characters, and 9999-12-31T23:59:59-01:00 is out of range because in UTC it is
// 10000-01-01T00:59:59.
TEST(AuthorityRecords, RequestErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": [], "requested_at": "x"})",
       "invalid type: sequence, expected struct ResourceRef at line 1 column 72"},
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": {"id": 1}})",
       "invalid type: integer `1`, expected a string at line 1 column 80"},
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": {"id": "a", "id": "b"}})",
       "duplicate field `id` at line 1 column 88"},
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": {}, "requested_at": "10000-01-01T00:00:00Z"})",
       "input contains invalid characters at line 1 column 115"},
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": {}, "requested_at": "9999-12-31T23:59:59-01:00"})",
       "input is out of range at line 1 column 119"},
      {R"({"request_id": "r", "actor": {"id": "u"}, "operation": "o", "resource": {}, "requested_at": "2024-01-01T00:00:00Z", "metadata": 3})",
       "invalid type: integer `3`, expected a map at line 1 column 129"},
  };
  for (const Case& c : cases) {
    auto request = read_request(c.text);
    ASSERT_FALSE(request.has_value()) << c.text;
    EXPECT_EQ(request.error().message, c.message) << c.text;
  }
}

// observed_at is normalised to UTC: 12:00 at +02:00 equals 10:00Z. lineage may be given as a
// positional array, and its effective trust ("derived") decides effective_class over the fact's
// own attested class. A top-level object where an array is expected fails at column 0.
TEST(AuthorityRecords, FactEnvelopes) {
  auto facts = read_facts(R"([{"path": "a", "value": null, "source_class": "attested", "source_id": "s",
      "observed_at": "2024-05-01T12:00:00+02:00", "confidence": 0.5,
      "lineage": ["t", "1", "h", ["x"], ["caller_supplied"], "derived", false]}])");
  ASSERT_TRUE(facts.has_value()) << facts.error().message;
  ASSERT_EQ(facts->size(), 1u);
  const FactEnvelope& fact = facts->front();
  EXPECT_TRUE(fact.value.is_null());
  EXPECT_FALSE(fact.expires_at.has_value());
  EXPECT_EQ(fact.observed_at, *util::Timestamp::parse("2024-05-01T10:00:00Z"));
  ASSERT_TRUE(fact.lineage.has_value());
  EXPECT_EQ(fact.effective_class(), SourceClass::Derived);

  auto missing_class = read_facts(R"([{"path": "a", "value": 1, "source_id": "s",
      "observed_at": "2024-05-01T12:00:00Z"}])");
  ASSERT_FALSE(missing_class.has_value());
  EXPECT_TRUE(missing_class.error().message.starts_with("missing field `source_class`"));

  EXPECT_EQ(read_facts("{}").error().message, "invalid type: map, expected a sequence at line 1 column 0");
}

// Only a trailing " at line N column M" with numeric N and M is removed. The same words inside the
// message, or a line that is not a number, stay in place.
TEST(AuthorityRecords, PositionsAreRemovedOnlyFromTheEnd) {
  EXPECT_EQ(without_position("missing field `x` at line 3 column 14"), "missing field `x`");
  EXPECT_EQ(without_position("unknown variant `a at line 1 column 2` at line 4 column 1"),
            "unknown variant `a at line 1 column 2`");
  EXPECT_EQ(without_position("nothing to strip at line x column 2"), "nothing to strip at line x column 2");
}

// Keys are written in declared order, not sorted, and an absent operator_action_hint is written as
// null.
TEST(AuthorityRecords, DecisionKeyOrder) {
  AuthorityDecision decision{"d", "r",         FinalDecision::NotApplicable, "no_applicable_policy",
                             "d", std::nullopt};
  EXPECT_EQ(write_decision(decision),
            R"({"decision_id":"d","request_id":"r","final_decision":"not_applicable",)"
            R"("reason_code":"no_applicable_policy","trace_ref":"d","operator_action_hint":null})");
}

TEST(AuthorityRecords, TraceEntriesLeaveOutAbsentOptionalKeys) {
  DecisionTrace trace;
  // The quote in the path is escaped, and the absent evidence_ref key is left out entirely.
  trace.fact_trust_decisions.push_back(FactTrustDecision{
      "a\"b", {}, SourceClass::Attested, false, TrustReason::UnregisteredSource, std::nullopt});
  trace.fact_trust_decisions.push_back(FactTrustDecision{
      "c", {SourceClass::Attested}, SourceClass::Attested, true, TrustReason::Trusted, "ev"});
  // Fields not set keep their defaults, as the written text shows: unknown_handling_applied true,
  // modality Permission, default result not_applicable, and empty path and source lists.
  UnknownDecision unknown;
  unknown.policy_id = "p";
  unknown.unknown_reason = "missing";
  unknown.availability_classification = "caller_omission";
  trace.unknown_decisions.push_back(unknown);
  const std::string text = write_trace(trace);
  EXPECT_NE(text.find(R"([{"fact_path":"a\"b","required_sources":[],"observed_source":"attested",)"
                      R"("trusted":false,"reason":"unregistered_source"},{"fact_path":"c",)"
                      R"("required_sources":["attested"],"observed_source":"attested","trusted":true,)"
                      R"("reason":"trusted","evidence_ref":"ev"}])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("unknown_decisions":[{"policy_id":"p","unknown_handling_applied":true,)"
                      R"("unknown_modality":"Permission","unknown_default_result":"not_applicable",)"
                      R"("unknown_reason":"missing","affected_fact_paths":[],"fact_source_ids":[],)"
                      R"("availability_classification":"caller_omission"}])"),
            std::string::npos)
      << text;
  // Unlike evidence_ref, an absent validation_suite_ref is written as null, and a default trace
  // has an empty created_at.
  EXPECT_NE(text.find(R"("validation_suite_ref":null,"created_at":"")"), std::string::npos);
}

}  // namespace
}  // namespace kiv::authority
