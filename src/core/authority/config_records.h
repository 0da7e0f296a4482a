// The environment configuration: fact sources, fact transforms, the specificity profile
// and the unknown-handling defaults. Authority packs stay plain JSON values here and are
// read when the environment is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authority/enums.h"
#include "util/json.h"

namespace kiv::authority {

struct SpecificityProfile {
  std::string id;
  std::vector<std::string> dimensions;  // predicate paths that count towards specificity
  std::map<std::string, uint64_t> scoring_rules;
  std::string hash;
};

struct UnknownHandlingDefault {
  FinalDecision default_decision = FinalDecision::Deny;  // JSON key "default"
};

struct UnknownHandlingConfig {
  UnknownHandlingDefault permission;
  UnknownHandlingDefault prohibition;
  UnknownHandlingDefault obligation;
  UnknownHandlingDefault override_;
};

struct FactSource {
  std::string id;
  SourceClass source_class = SourceClass::UnknownSource;
  std::vector<std::string> allowed_paths;  // paths, or prefixes ending in "."
  bool evidence_required = false;
  bool signature_required = false;
  uint64_t max_response_latency_ms = 0;
  std::optional<std::string> health_endpoint;
  std::optional<std::string> credential_ref;
  std::optional<std::string> schema_ref;
  std::optional<std::string> owner;
  std::optional<std::string> recovery_hint;
};

struct TransformInput {
  std::string fact_path;
  std::vector<SourceClass> source_classes;
};

struct TransformOutput {
  std::string fact_path;
};

struct PurityFlags {
  bool network_access = false;
  bool filesystem_access = false;
  bool clock_access = false;
  bool random_access = false;
  bool side_effects = false;
  bool global_state_access = false;

  bool is_pure() const {
    return !network_access && !filesystem_access && !clock_access && !random_access && !side_effects &&
           !global_state_access;
  }
};

struct FactTransform {
  std::string id;
  std::string version;
  std::string hash;
  std::vector<TransformInput> inputs;
  TransformOutput output;
  PurityFlags purity;
  std::vector<std::string> determinism_tests;
};

struct AuthorityEnvironmentConfig {
  std::string resolver_semantics_version;
  SpecificityProfile specificity_profile;
  UnknownHandlingConfig unknown_handling;
  std::vector<FactSource> fact_sources;
  std::vector<FactTransform> fact_transforms;
  std::vector<util::Json> authority_packs;  // each read as an AuthorityPack when built
  bool strict_mode = false;
  std::string compatibility_lowering_version;
  std::string resolver_version;
};

}  // namespace kiv::authority
