// The authority environment: the validated configuration that decisions are taken
// against, its source and transform registries, its packs, and its trace store.
//
// `build_environment` checks what can be checked record by record (source ids, transform
// purity, pack shapes and semantics versions); `validate` checks the cross-cutting rules
// and is required before any evaluation.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "authority/config_records.h"
#include "authority/error.h"
#include "authority/keyed_registry.h"
#include "authority/pack_records.h"
#include "authority/trace_store.h"

namespace kiv::authority {

// The versions the policy compiler, the compatibility auditor and the resolver were built
// with. They are all taken from the configuration, and validation confirms they agree.
struct ComponentVersions {
  std::string compiler_semantics;
  std::string compiler_compatibility;
  std::string auditor_compatibility;
  std::string resolver_semantics;
  std::string resolver_compatibility;
};

struct AuthorityEnvironment {
  std::string resolver_semantics_version;
  std::string resolver_version;
  std::string compatibility_lowering_version;
  bool strict_mode = false;
  SpecificityProfile specificity_profile;
  UnknownHandlingConfig unknown_handling;

  KeyedRegistry<FactSource> sources;        // by source id
  KeyedRegistry<FactTransform> transforms;  // by "{id}@{version}"
  // The keys of the configuration's fact_transforms in configuration order (derivation
  // follows it, a key given twice included).
  std::vector<std::string> transform_keys;
  std::vector<AuthorityPack> packs;
  ComponentVersions components;

  // Trace fields that depend on the configuration alone, computed once when built.
  std::string resolver_semantics_hash;
  std::string unknown_handling_config_hash;

  bool validated = false;
  // Held by pointer so the environment stays movable; never null.
  std::unique_ptr<TraceStore> trace_store = std::make_unique<TraceStore>();
};

std::expected<AuthorityEnvironment, AuthorityError> build_environment(
    const AuthorityEnvironmentConfig& config, TraceStoreLimits limits = {});

// Sets `validated` on success; on failure the environment is unchanged.
std::expected<void, AuthorityError> validate(AuthorityEnvironment& environment);

// "{id}@{version}", the key of a transform in the registry.
std::string transform_key(const FactTransform& transform);

}  // namespace kiv::authority
