// Building and validating authority environments: registries, pack checks, the
// cross-cutting validation rules and the "[{kind}] {message}" text form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authority/environment.h"
#include "authority/records_reader.h"

namespace kiv::authority {
namespace {

// Reads the shared starting config through read_config, so every test begins from parsed JSON
// rather than hand-built structs. The pack asks for specificity profile "other" while the
// environment's profile is "profile". With strict_mode left off that mismatch passes, and the
// strict-mode cases rely on it to raise ConflictingSpecificityProfileError. No unknown-handling
// default is Allow, so the built environment validates unchanged.
AuthorityEnvironmentConfig base_config() {
  auto config = read_config(R"({
    "resolver_semantics_version": "1",
    "specificity_profile": {"id": "profile", "dimensions": ["actor"], "scoring_rules": {}, "hash": "h"},
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                         "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [
      {"id": "hr", "source_class": "system_of_record", "allowed_paths": ["actor."], "max_response_latency_ms": 5}],
    "fact_transforms": [],
    "authority_packs": [{"id": "pack", "version": "1", "semantics_version": "1",
      "required_specificity_profile": "other", "hash": "ph", "policies": [
        {"policy_id": "p", "modality": "Permission", "priority": 0, "applies_to": {}, "semantics_version": "1"}]}],
    "compatibility_lowering_version": "c1", "resolver_version": "r1"})");
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile inside functions
  // returning void.
  EXPECT_TRUE(config.has_value()) << config.error().message;
  return *config;
}

// Builds a transform with default purity flags, which building accepts, and a fixed output path
// "out". Registries key it as id@version.
FactTransform transform(std::string id, std::string version, std::string hash) {
  FactTransform t;
  t.id = std::move(id);
  t.version = std::move(version);
  t.hash = std::move(hash);
  t.output.fact_path = "out";
  return t;
}

FactSource source(std::string id, SourceClass source_class, std::vector<std::string> allowed_paths) {
  FactSource s;
  s.id = std::move(id);
  s.source_class = source_class;
  s.allowed_paths = std::move(allowed_paths);
  return s;
}

// Collapses the outcome to one string, "built" or the error's "[Kind] message" text, so each case
// compares a single value.
std::string build_error(const AuthorityEnvironmentConfig& config) {
  auto built = build_environment(config);
  return built ? std::string("built") : built.error().text();
}

// A freshly built environment starts unvalidated. validate sets the flag, and a second call on an
// already validated environment still succeeds.
TEST(AuthorityEnvironment, BuildsUnvalidatedAndValidates) {
  auto environment = build_environment(base_config());
  ASSERT_TRUE(environment.has_value()) << environment.error().text();
  EXPECT_FALSE(environment->validated);
  EXPECT_EQ(environment->packs.size(), 1u);
  ASSERT_TRUE(validate(*environment).has_value());
  EXPECT_TRUE(environment->validated);
  EXPECT_TRUE(validate(*environment).has_value());  // twice is harmless
}

// Each case starts from a fresh base_config, makes one change and expects the exact error text,
// which pins the kind and wording of each build check. Packs are still raw JSON at this point,
// which is why one case can erase a key and get a parse error carrying no text position.
TEST(AuthorityEnvironment, BuildFailures) {
  struct Case {
    std::function<void(AuthorityEnvironmentConfig&)> change;
    const char* text;
  };
  // Returns a reference into the config, so a case edits the first pack's JSON in place.
  auto pack = [](AuthorityEnvironmentConfig& c) -> util::Json& { return c.authority_packs[0]; };
  const Case cases[] = {
      {[](auto& c) { c.fact_sources[0].id = ""; }, "[InvalidFactSourceError] Fact source id is required"},
      {[](auto& c) {
         c.fact_transforms.push_back(transform("t", "1", "h"));
         // Setting a single purity flag is enough for build to refuse the transform.
         c.fact_transforms.back().purity.network_access = true;
       },
       "[InvalidTransform] Transform 't' invalid: Transform must be pure (no network, filesystem, clock, "
       "random, "
       "side effects, or global state access)"},
      {[&](auto& c) { pack(c).erase("hash"); },
       "[InvalidPolicyPack] Failed to parse pack: missing field `hash`"},
      {[&](auto& c) { pack(c)["id"] = ""; }, "[InvalidPolicyPack] Pack id is required"},
      {[&](auto& c) { pack(c)["version"] = ""; }, "[InvalidPolicyPack] Pack 'pack' version is required"},
      {[&](auto& c) { pack(c)["policies"][0]["policy_id"] = ""; },
       "[PolicyParseError] policy_id is required"},
      {[&](auto& c) { pack(c)["policies"][0]["modality"] = "Override"; },
       "[PolicyParseError] Override policy 'p' must have override_spec"},
      {[&](auto& c) { pack(c)["semantics_version"] = "2"; },
       "[InvalidPolicyPack] Pack 'pack' requires semantics '2' but '1' is supported"},
      {[](auto& c) { c.compatibility_lowering_version = "   "; },
       "[InvalidAuthorityEnvironment] Compatibility lowering version is required"},
      {[](auto& c) { c.compatibility_lowering_version = "\xe2\x80\x83\t"; },  // EM SPACE and a tab
       "[InvalidAuthorityEnvironment] Compatibility lowering version is required"},
  };
  for (const Case& c : cases) {
    AuthorityEnvironmentConfig config = base_config();
    c.change(config);
    EXPECT_EQ(build_error(config), c.text);
  }
}

// Duplicate ids replace the earlier record but keep its slot. Transforms a@1 (hash "first"), b@1
// and a@1 (hash "second") give entries [a@1 with hash "second", b@1]. transform_keys keeps all
// three keys in config order, duplicates included. Sources hr, other and hr give two entries, with
// hr first holding the replacement's owner.
TEST(AuthorityEnvironment, RegistriesKeepFirstPositionOnReplacement) {
  AuthorityEnvironmentConfig config = base_config();
  config.fact_transforms = {transform("a", "1", "first"), transform("b", "1", "b"),
                            transform("a", "1", "second")};
  // A copy of the first source that differs only in owner, so the owner check shows which record
  // won.
  FactSource again = config.fact_sources[0];
  again.owner = "replaced";
  config.fact_sources.push_back(source("other", SourceClass::Attested, {"x"}));
  config.fact_sources.push_back(again);
  auto environment = build_environment(config);
  ASSERT_TRUE(environment.has_value());
  const auto& transforms = environment->transforms.entries();
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_EQ(transforms[0].key, "a@1");
  EXPECT_EQ(transforms[0].record.hash, "second");
  EXPECT_EQ(transforms[1].key, "b@1");
  EXPECT_EQ(environment->transform_keys, (std::vector<std::string>{"a@1", "b@1", "a@1"}));
  const auto& sources = environment->sources.entries();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].key, "hr");
  EXPECT_EQ(sources[0].record.owner, "replaced");
}

// Besides returning the text, checks that a failed validate never leaves the validated flag set.
std::string validation_error(AuthorityEnvironment& environment) {
  auto validated = validate(environment);
  EXPECT_FALSE(environment.validated && !validated);
  return validated ? std::string("valid") : validated.error().text();
}

// Cases follow the order in which validate runs its checks. Each change breaks one rule of an
// otherwise valid built environment, and the first case shows that the first failing check ends
// validation. Records are inserted straight into the built registries, so only validate judges
// them.
TEST(AuthorityEnvironment, ValidationFailuresInOrder) {
  struct Case {
    std::function<void(AuthorityEnvironment&)> change;
    const char* text;
  };
  const Case cases[] = {
      {[](auto& e) {
         FactSource empty = source("empty", SourceClass::Attested, {});
         e.sources.insert("empty", empty);
         e.components.compiler_semantics = std::string("x");  // later checks do not run
       },
       "[InvalidFactSourceError] Source 'empty' must declare allowed_paths"},
      {[](auto& e) {
         FactTransform impure = transform("t", "1", "h");
         impure.purity.side_effects = true;
         // Keyed as id@version, matching the keys build creates.
         e.transforms.insert("t@1", impure);
       },
       "[InvalidTransform] Transform 't' invalid: Impure transform found in registry"},
      {[](auto& e) { e.components.compiler_semantics = std::string("x"); },
       "[InvalidAuthorityEnvironment] Compiler semantics version 'x' does not match resolver semantics "
       "version '1'"},
      {[](auto& e) { e.components.compiler_compatibility = std::string("x"); },
       "[InvalidAuthorityEnvironment] Compiler compatibility version 'x' does not match configured "
       "compatibility "
       "lowering version 'c1'"},
      {[](auto& e) { e.components.auditor_compatibility = std::string("x"); },
       "[InvalidAuthorityEnvironment] Compatibility auditor version 'x' does not match configured "
       "compatibility "
       "lowering version 'c1'"},
      {[](auto& e) { e.components.resolver_semantics = std::string("x"); },
       "[InvalidAuthorityEnvironment] Resolver semantics version 'x' does not match configured semantics "
       "version "
       "'1'"},
      {[](auto& e) { e.components.resolver_compatibility = std::string("x"); },
       "[InvalidAuthorityEnvironment] Resolver compatibility version 'x' does not match configured "
       "compatibility "
       "lowering version 'c1'"},
      {[](auto& e) { e.strict_mode = true; },
       "[ConflictingSpecificityProfileError] Packs 'pack' and 'profile' require incompatible specificity "
       "profiles"},
      {[](auto& e) {
         // With both set, the permission message is the one reported, so its check runs before the
         // prohibition check.
         e.unknown_handling.permission.default_decision = FinalDecision::Allow;
         e.unknown_handling.prohibition.default_decision = FinalDecision::Allow;
       },
       "[InvalidAuthorityEnvironment] Unknown permission must not default to Allow"},
      {[](auto& e) { e.unknown_handling.prohibition.default_decision = FinalDecision::Allow; },
       "[InvalidAuthorityEnvironment] Unknown prohibition must not default to Allow"},
      {[](auto& e) {
         // Obligation and override may default to Allow; of the four modalities, only permission
         // and prohibition are barred from it.
         e.unknown_handling.obligation.default_decision = FinalDecision::Allow;
         e.unknown_handling.override_.default_decision = FinalDecision::Allow;
       },
       "valid"},
  };
  for (const Case& c : cases) {
    // A fresh environment per case, so one case's change cannot leak into the next.
    auto environment = build_environment(base_config());
    ASSERT_TRUE(environment.has_value());
    c.change(*environment);
    EXPECT_EQ(validation_error(*environment), c.text);
  }
}

// A failed validate leaves the flag false and the environment still usable: once the profile
// conflict is removed, the same object validates.
TEST(AuthorityEnvironment, FailedValidationCanBeRetried) {
  auto environment = build_environment(base_config());
  ASSERT_TRUE(environment.has_value());
  environment->strict_mode = true;
  EXPECT_FALSE(validate(*environment).has_value());
  EXPECT_FALSE(environment->validated);
  // Matches the pack's required_specificity_profile, which clears the strict-mode conflict.
  environment->specificity_profile.id = "other";
  EXPECT_TRUE(validate(*environment).has_value());
}

TEST(AuthorityEnvironment, ErrorTextFormNamesTheKind) {
  // text() puts the kind name in brackets, then one space, then the message.
  EXPECT_EQ(authority_error(AuthorityErrorKind::ConflictResolutionError, "m").text(),
            "[ConflictResolutionError] m");
  EXPECT_EQ(kind_name(AuthorityErrorKind::InvalidAuthorityEnvironment), "InvalidAuthorityEnvironment");
  EXPECT_EQ(kind_name(AuthorityErrorKind::PackHashMismatch), "PackHashMismatch");
}

}  // namespace
}  // namespace kiv::authority
