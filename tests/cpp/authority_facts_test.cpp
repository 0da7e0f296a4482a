// The working fact set: context facts, trust checks at a fixed evaluation time,
// derivation, requirement matching (confidence, age, provenance) and condition lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "authority/derivation.h"
#include "authority/fact_queries.h"
#include "authority/fact_resolution.h"

namespace kiv::authority {
namespace {

// Parses a fixed timestamp literal and dereferences the result, so callers pass only well-formed
// UTC timestamps.
util::Timestamp at(const char* text) {
  return *util::Timestamp::parse(text);
}

// Builds an envelope observed at 12:00:00Z, the same instant the tests usually evaluate at, so its
// age is zero unless a test moves the clock.
FactEnvelope fact(std::string path, util::Json value, SourceClass source_class, std::string source_id) {
  FactEnvelope f;
  f.path = std::move(path);
  f.value = std::move(value);
  f.source_class = source_class;
  f.source_id = std::move(source_id);
  f.observed_at = at("2024-05-01T12:00:00Z");
  return f;
}

FactSource source(std::string id, SourceClass source_class, std::vector<std::string> paths) {
  FactSource s;
  s.id = std::move(id);
  s.source_class = source_class;
  s.allowed_paths = std::move(paths);
  return s;
}

// Lists paths in entry order, which is insertion order except where a put replaced an existing
// path in place.
std::vector<std::string> paths_of(const WorkingFactSet& facts) {
  std::vector<std::string> paths;
  for (const FactEnvelope& f : facts.entries()) paths.push_back(f.path);
  return paths;
}

// Objects are walked depth first in key order, and each non-object leaf becomes a CallerSupplied
// fact from "caller" at its dotted path. Empty objects such as risk.z add nothing, while arrays
// (tags) and nulls (risk.a.b) count as leaves. The empty key joins as ".x". Keys are not escaped,
// so the nested "a" then "b" and the literal key "a.b" land on the same path.
TEST(AuthorityFacts, ContextIsWalkedDepthFirstInKeyOrder) {
  WorkingFactSet facts;
  add_context_facts(*util::parse_json(R"({"tags": ["a"], "risk": {"score": 5, "z": {}, "a": {"b": null}},
                                          "": {"x": 1}, "a.b": 2, "a": {"b": 3}})"),
                    at("2024-05-01T12:00:00Z"), facts);
  // "a" then its "a.b" (3), which the top-level key "a.b" (2) later replaces in place.
  EXPECT_EQ(paths_of(facts), (std::vector<std::string>{".x", "a.b", "risk.a.b", "risk.score", "tags"}));
  EXPECT_EQ(facts.first("a.b")->value, 2);
  EXPECT_EQ(facts.first("risk.score")->source_id, "caller");
  EXPECT_EQ(facts.first("tags")->source_class, SourceClass::CallerSupplied);

  // A root that is not an object yields no facts.
  WorkingFactSet none;
  add_context_facts(util::Json::array({1}), at("2024-05-01T12:00:00Z"), none);
  EXPECT_EQ(none.size(), 0u);
}

// Builds 100000 nested levels in a loop, so only the walk inside add_context_facts is under test.
TEST(AuthorityFacts, DeepContextNeedsNoRecursion) {
  util::Json deep = 1;
  for (int i = 0; i < 100000; ++i) {
    util::Json wrapper = util::Json::object();
    wrapper["k"] = std::move(deep);
    deep = std::move(wrapper);
  }
  WorkingFactSet facts;
  add_context_facts(deep, at("2024-05-01T12:00:00Z"), facts);
  ASSERT_EQ(facts.size(), 1u);
  // The single leaf's path is 100000 "k"s joined by 99999 dots, which makes 199999 characters.
  EXPECT_EQ(facts.entries()[0].path.size(), 100000u * 2 - 1);
  // Take the value apart without recursion proportional to its depth.
  while (deep.is_object()) {
    // Moves the child out before assigning, because assigning straight from deep["k"] would
    // overwrite the object that owns the source.
    util::Json inner = std::move(deep["k"]);
    deep = std::move(inner);
  }
}

// A prefix without a trailing dot matches the path itself or a path continuing with '.', so
// "actors" is outside "actor". A prefix ending in '.' is a plain string prefix, so "actor." covers
// "actor." and "actor.role" but not "actor".
TEST(AuthorityFacts, PathRule) {
  EXPECT_TRUE(path_allowed("actor", "actor"));
  EXPECT_TRUE(path_allowed("actor.role", "actor"));
  EXPECT_FALSE(path_allowed("actors", "actor"));
  EXPECT_FALSE(path_allowed("actor", "actor."));
  EXPECT_TRUE(path_allowed("actor.role", "actor."));
  EXPECT_TRUE(path_allowed("actor.", "actor."));
}

// Checks run in a fixed order and the first failure is reported: missing source, source class,
// path, evidence, signature, then expiry. Each step below clears exactly one earlier failure to
// reach the next.
TEST(AuthorityFacts, TrustReasonsInOrder) {
  const util::Timestamp now = at("2024-05-01T12:00:00Z");
  FactSource strict = source("s", SourceClass::Attested, {"actor"});
  strict.evidence_required = true;
  strict.signature_required = true;
  FactEnvelope plain = fact("actor.id", "u", SourceClass::Attested, "s");

  // A null source pointer means the fact's source is unregistered.
  EXPECT_EQ(trust_reason(plain, nullptr, now), TrustReason::UnregisteredSource);
  FactEnvelope wrong_class = plain;
  wrong_class.source_class = SourceClass::RuntimeObserved;
  wrong_class.path = "elsewhere";
  // The path is also outside the allowed paths, yet class mismatch is reported because it is
  // checked first.
  EXPECT_EQ(trust_reason(wrong_class, &strict, now), TrustReason::SourceClassMismatch);
  FactEnvelope outside = plain;
  outside.path = "actorx";
  EXPECT_EQ(trust_reason(outside, &strict, now), TrustReason::PathNotAllowed);
  EXPECT_EQ(trust_reason(plain, &strict, now), TrustReason::MissingEvidenceRef);
  FactEnvelope with_evidence = plain;
  with_evidence.evidence_ref = "ev";
  EXPECT_EQ(trust_reason(with_evidence, &strict, now), TrustReason::MissingSignature);
  with_evidence.signature = "sig";
  with_evidence.expires_at = now;  // expiring exactly now is stale
  EXPECT_EQ(trust_reason(with_evidence, &strict, now), TrustReason::StaleFact);
  with_evidence.expires_at = *now.plus(0, 1);
  // An expiry strictly after now counts as fresh.
  EXPECT_EQ(trust_reason(with_evidence, &strict, now), TrustReason::Trusted);
}

// Fills the registries directly, skipping build_environment and validate, and lists each transform
// key in transform_keys in the order given. resolve_facts runs transforms by these keys.
AuthorityEnvironment environment_with(std::vector<FactSource> sources,
                                      std::vector<FactTransform> transforms) {
  AuthorityEnvironment environment;
  for (FactSource& s : sources) environment.sources.insert(s.id, s);
  for (FactTransform& t : transforms) {
    std::string key = t.id + "@" + t.version;
    environment.transform_keys.push_back(key);
    environment.transforms.insert(key, t);
  }
  return environment;
}

// Version is always "1", so keys come out as id@1, and inputs carry no extra settings.
FactTransform transform(std::string id, std::vector<std::string> inputs, std::string output) {
  FactTransform t;
  t.id = std::move(id);
  t.version = "1";
  t.hash = "th";
  for (std::string& input : inputs) t.inputs.push_back(TransformInput{std::move(input), {}});
  t.output.fact_path = std::move(output);
  return t;
}

// Context facts come first (actor.dept "ctx", risk 1). Trusted supplied facts then replace those
// paths in place, so risk ends as 9, the later of two supplied values, while keeping slot two. The
// fact from unregistered "nobody" is dropped but still gets one of the four trust decisions.
// Transforms run in key order: "both" yields its input values as an array, "gap" has a missing
// input and adds nothing, and "none" has no inputs and yields [].
TEST(AuthorityFacts, TrustedFactsReplaceInPlaceAndDerivationFollows) {
  AuthorityEnvironment environment =
      environment_with({source("hr", SourceClass::SystemOfRecord, {"actor."}),
                        source("app", SourceClass::CallerSupplied, {"risk"})},
                       {transform("both", {"actor.dept", "risk"}, "combined"),
                        transform("gap", {"nothing"}, "x"), transform("none", {}, "empty")});
  AuthorityRequest request;
  request.context = *util::parse_json(R"({"actor": {"dept": "ctx"}, "risk": 1})");
  FactEnvelope dept = fact("actor.dept", "eng", SourceClass::SystemOfRecord, "hr");
  dept.expires_at = at("2030-01-01T00:00:00Z");
  // NaN confidence on one input, to show it is passed over when the derived confidence is chosen.
  dept.confidence = std::numeric_limits<double>::quiet_NaN();
  FactEnvelope risk = fact("risk", 7, SourceClass::CallerSupplied, "app");
  risk.confidence = 0.25;
  FactEnvelope later_risk = fact("risk", 9, SourceClass::CallerSupplied, "app");
  later_risk.confidence = 0.5;
  FactEnvelope rejected = fact("zzz", 0, SourceClass::SystemOfRecord, "nobody");

  auto resolved =
      resolve_facts(environment, request, {dept, risk, later_risk, rejected}, at("2024-05-01T12:00:00Z"));
  ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
  EXPECT_EQ(paths_of(resolved->facts), (std::vector<std::string>{"actor.dept", "risk", "combined", "empty"}));
  EXPECT_EQ(resolved->facts.first("risk")->value, 9);
  ASSERT_EQ(resolved->trust_decisions.size(), 4u);
  EXPECT_EQ(resolved->trust_decisions[3].reason, TrustReason::UnregisteredSource);
  // A fact from an unregistered source lists no required source classes.
  EXPECT_TRUE(resolved->trust_decisions[3].required_sources.empty());

  const FactEnvelope& combined = *resolved->facts.first("combined");
  // Input values appear in the transform's input order.
  EXPECT_EQ(util::write_json_compact(combined.value), R"(["eng",9])");
  EXPECT_EQ(combined.source_class, SourceClass::Derived);
  EXPECT_EQ(combined.source_id, "both@1");
  // The only expiry among the inputs carries over to the derived fact.
  EXPECT_EQ(combined.expires_at, at("2030-01-01T00:00:00Z"));
  EXPECT_EQ(combined.confidence, 0.5);  // the NaN gives way
  // One lineage record for each transform that produced a fact: "both" and "none", but not "gap".
  ASSERT_EQ(resolved->lineage.size(), 2u);
  // With inputs from SystemOfRecord and CallerSupplied, the effective trust here comes out as
  // CallerSupplied.
  EXPECT_EQ(resolved->lineage[0].effective_trust, SourceClass::CallerSupplied);
  EXPECT_EQ(resolved->lineage[0].input_source_classes,
            (std::vector<SourceClass>{SourceClass::SystemOfRecord, SourceClass::CallerSupplied}));
  const FactEnvelope& empty = *resolved->facts.first("empty");
  EXPECT_EQ(util::write_json_compact(empty.value), "[]");
  // With no inputs, effective trust is UnknownSource and no confidence is set.
  EXPECT_EQ(empty.lineage->effective_trust, SourceClass::UnknownSource);
  EXPECT_FALSE(empty.confidence.has_value());
}

// Transform inputs come from the facts present before derivation, so "second" never sees b and c
// is absent. Derived outputs are appended rather than replaced, giving two b entries, and first
// returns the one from first@1.
TEST(AuthorityFacts, DerivedFactsDoNotFeedOtherTransforms) {
  AuthorityEnvironment environment = environment_with(
      {}, {transform("first", {"a"}, "b"), transform("second", {"b"}, "c"), transform("again", {"a"}, "b")});
  AuthorityRequest request;
  request.context = *util::parse_json(R"({"a": 1})");
  auto resolved = resolve_facts(environment, request, {}, at("2024-05-01T12:00:00Z"));
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(paths_of(resolved->facts), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(resolved->facts.first("b")->source_id, "first@1");
}

// An '@' inside the id makes the key "a@b@1", which fails the id@version format. A key listed in
// transform_keys with no registry entry is refused as well. Either error ends resolve_facts with
// no result.
TEST(AuthorityFacts, TransformKeyErrors) {
  AuthorityEnvironment environment = environment_with({}, {transform("a@b", {}, "x")});
  auto resolved = resolve_facts(environment, AuthorityRequest{}, {}, at("2024-05-01T12:00:00Z"));
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().text(),
            "[InvalidTransform] Transform 'a@b@1' invalid: Transform key must be in format id@version");

  AuthorityEnvironment unregistered;
  unregistered.transform_keys.push_back("t@1");
  auto missing = resolve_facts(unregistered, AuthorityRequest{}, {}, at("2024-05-01T12:00:00Z"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "[InvalidTransform] Transform 't@1' invalid: Transform not registered");
}

FactRequirement requirement(std::string path, std::vector<SourceClass> classes) {
  FactRequirement r;
  r.fact_path = std::move(path);
  r.allowed_source_classes = std::move(classes);
  return r;
}

// Candidates for a path are tried in entry order, and the first that meets every condition wins.
// weak fails the Attested class. derived passes through its lineage's effective trust (value 2).
// Naming source id "s" or requiring evidence skips ahead to confident (3). No fact has a
// signature, so that case finds none. A minimum of 0.9 is inclusive and only confident meets it. A
// NaN minimum is met by nothing.
TEST(AuthorityFacts, RequirementMatchingTakesTheFirstPassingFact) {
  WorkingFactSet facts;
  FactEnvelope weak = fact("x", 1, SourceClass::CallerSupplied, "caller");
  FactEnvelope derived = fact("x", 2, SourceClass::Derived, "t@1");
  derived.lineage =
      DerivedFactLineage{"t", "1", "h", {"a"}, {SourceClass::Attested}, SourceClass::Attested, false};
  FactEnvelope confident = fact("x", 3, SourceClass::Attested, "s");
  confident.confidence = 0.9;
  confident.evidence_ref = "e";
  facts.put(weak);
  // put replaces an entry with the same path in place; append adds another entry for that path.
  facts.append(derived);
  facts.append(confident);
  const util::Timestamp now = at("2024-05-01T12:00:00Z");

  // The derived fact counts with its lineage's effective trust.
  EXPECT_EQ(match_requirement(facts, requirement("x", {SourceClass::Attested}), now)->value, 2);
  FactRequirement by_id = requirement("x", {SourceClass::Attested});
  by_id.allowed_source_ids = {"s"};
  EXPECT_EQ(match_requirement(facts, by_id, now)->value, 3);
  FactRequirement evidence = requirement("x", {SourceClass::Attested});
  evidence.evidence_ref_required = true;
  EXPECT_EQ(match_requirement(facts, evidence, now)->value, 3);
  FactRequirement signature = evidence;
  signature.signature_required = true;
  EXPECT_EQ(match_requirement(facts, signature, now), nullptr);
  FactRequirement confidence = requirement("x", {SourceClass::Attested});
  confidence.minimum_confidence = 0.9;
  EXPECT_EQ(match_requirement(facts, confidence, now)->value, 3);
  confidence.minimum_confidence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(match_requirement(facts, confidence, now), nullptr);
  FactRequirement provenance = requirement("x", {SourceClass::Attested, SourceClass::CallerSupplied});
  // derived_from_source constrains only facts that have lineage. weak has none and passes, while
  // derived fails because its lineage inputs are Attested, not SystemOfRecord.
  provenance.derived_from_source = std::vector<SourceClass>{SourceClass::SystemOfRecord};
  EXPECT_EQ(match_requirement(facts, provenance, now)->value, 1);  // no lineage, not derived
  EXPECT_EQ(match_requirement(facts, requirement("y", {SourceClass::Attested}), now), nullptr);
}

// Even a minimum of 0.0 rejects a NaN confidence, so NaN counts as below every bound.
TEST(AuthorityFacts, NanConfidenceNeverSatisfiesAMinimum) {
  WorkingFactSet facts;
  FactEnvelope f = fact("x", 1, SourceClass::Attested, "s");
  f.confidence = std::numeric_limits<double>::quiet_NaN();
  facts.put(f);
  FactRequirement r = requirement("x", {SourceClass::Attested});
  r.minimum_confidence = 0.0;
  EXPECT_EQ(match_requirement(facts, r, at("2024-05-01T12:00:00Z")), nullptr);
}

// Age runs from observed_at to the evaluation time, and the bound is inclusive. A fact observed at
// 12:00:00 with max_age of 60 s passes at 12:01:00 and fails one nanosecond later.
TEST(AuthorityFacts, MaxAge) {
  WorkingFactSet facts;
  facts.put(fact("x", 1, SourceClass::Attested, "s"));  // observed 12:00:00
  FactRequirement r = requirement("x", {SourceClass::Attested});
  r.max_age = util::Duration{60, 0};
  EXPECT_NE(match_requirement(facts, r, at("2024-05-01T12:01:00Z")), nullptr);
  EXPECT_EQ(match_requirement(facts, r, at("2024-05-01T12:01:00.000000001Z")), nullptr);
  // Reaching beyond the representable range sets no lower bound.
  r.max_age = util::Duration{std::numeric_limits<int64_t>::max(), 999999999};
  EXPECT_NE(match_requirement(facts, r, at("2024-05-01T12:01:00Z")), nullptr);
}

TEST(AuthorityFacts, WorkingSetLookupsAgreeBeforeAndAfterIndexing) {
  // Runs once below and once above kIndexedSize, so lookups before and after the set builds its
  // index must give the same answers.
  for (size_t size : {size_t{4}, WorkingFactSet::kIndexedSize + 8}) {
    WorkingFactSet facts;
    for (size_t i = 0; i < size; ++i) facts.put(fact(fmt::format("p{}", i), i, SourceClass::Attested, "s"));
    // Replaces p1 in place, so entry 1 holds "replaced" and the size is unchanged. Only the three
    // appends add to it, giving size + 3.
    facts.put(fact("p1", "replaced", SourceClass::Attested, "s"));
    facts.append(fact("p1", "derived", SourceClass::Derived, "t@1"));
    facts.append(fact("p1", "derived again", SourceClass::Derived, "t@1"));
    facts.append(fact("new", "derived", SourceClass::Derived, "t@1"));
    ASSERT_EQ(facts.size(), size + 3);
    EXPECT_EQ(facts.entries()[1].value, "replaced");
    EXPECT_EQ(facts.first("p1")->value, "replaced");
    EXPECT_EQ(facts.first("new")->value, "derived");
    EXPECT_EQ(facts.first("absent"), nullptr);
    std::vector<std::string> seen;
    // first_accepted visits every entry for the path in order until the callback returns true.
    // Returning false here records all three.
    facts.first_accepted("p1", [&](const FactEnvelope& f) {
      seen.push_back(f.value.get<std::string>());
      return false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"replaced", "derived", "derived again"}));
  }
}

// A null value counts as absent, the same as a missing path, while false is a real value returned
// through the pointer.
TEST(AuthorityFacts, ConditionLookup) {
  WorkingFactSet facts;
  facts.put(fact("a", nullptr, SourceClass::CallerSupplied, "caller"));
  facts.put(fact("b", false, SourceClass::CallerSupplied, "caller"));
  EXPECT_EQ(condition_value(facts, "a"), nullptr);
  EXPECT_EQ(condition_value(facts, "missing"), nullptr);
  ASSERT_NE(condition_value(facts, "b"), nullptr);
  EXPECT_EQ(*condition_value(facts, "b"), false);
}

// trusted follows the source class alone. CallerSupplied and UnknownSource are untrusted, and
// Derived is trusted even with no lineage attached.
TEST(AuthorityFacts, SummaryTrustDependsOnClassAlone) {
  WorkingFactSet facts;
  facts.put(fact("a", 1, SourceClass::CallerSupplied, "caller"));
  facts.put(fact("b", 1, SourceClass::UnknownSource, "u"));
  facts.put(fact("c", 1, SourceClass::Derived, "t@1"));
  auto summary = envelope_summary(facts);
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_FALSE(summary[0].trusted);
  EXPECT_FALSE(summary[1].trusted);
  EXPECT_TRUE(summary[2].trusted);
}

}  // namespace
}  // namespace kiv::authority
