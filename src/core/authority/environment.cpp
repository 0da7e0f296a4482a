// Building and validating an authority environment.
#include "authority/environment.h"

#include <fmt/format.h>

#include "authority/records_reader.h"
#include "authority/trace_hashes.h"
#include "util/cancellation.h"
#include "util/echo.h"
#include "util/unicode.h"

namespace kiv::authority {
namespace {

using Kind = AuthorityErrorKind;

// The same reason text is used when an impure transform is rejected at build time.
constexpr std::string_view kPurityReason =
    "Transform must be pure (no network, filesystem, clock, random, side effects, or global state access)";

// The Unicode White_Space property.
bool is_white_space(int32_t c) {
  // The listed code points are the ones with the Unicode White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The loop depends on decode_utf8 advancing `offset` on each call. It returns true at the first
// code point that is not white space, so empty or all-space text gives false.
bool has_non_blank(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    if (!is_white_space(util::decode_utf8(text, offset))) return true;
  }
  return false;
}

// The pack is read from its JSON value and checked in this order: read errors, id, version, each
// policy, then semantics version. It is appended only when every check passes, so a rejected pack
// leaves environment.packs unchanged.
std::expected<void, AuthorityError> add_pack(AuthorityEnvironment& environment, const util::Json& value) {
  auto pack = read_pack(value);
  if (!pack) {
    return std::unexpected(
        authority_error(Kind::InvalidPolicyPack, "Failed to parse pack: " + pack.error().message));
  }
  if (pack->id.empty())
    return std::unexpected(authority_error(Kind::InvalidPolicyPack, "Pack id is required"));
  if (pack->version.empty()) {
    return std::unexpected(authority_error(
        Kind::InvalidPolicyPack, fmt::format("Pack '{}' version is required", util::echo(pack->id))));
  }
  for (const AuthorityPolicy& policy : pack->policies) {
    util::poll_cancellation();
    if (policy.policy_id.empty()) {
      return std::unexpected(authority_error(Kind::PolicyParseError, "policy_id is required"));
    }
    // An Override policy is rejected if it has no override_spec. Other modalities are not checked
    // for it.
    if (policy.modality == PolicyModality::Override && !policy.override_spec) {
      return std::unexpected(authority_error(
          Kind::PolicyParseError,
          fmt::format("Override policy '{}' must have override_spec", util::echo(policy.policy_id))));
    }
  }
  // The semantics version is compared by exact string equality, with no normalization.
  if (pack->semantics_version != environment.resolver_semantics_version) {
    return std::unexpected(authority_error(
        Kind::InvalidPolicyPack, fmt::format("Pack '{}' requires semantics '{}' but '{}' is supported",
                                             util::echo(pack->id), util::echo(pack->semantics_version),
                                             util::echo(environment.resolver_semantics_version))));
  }
  environment.packs.push_back(std::move(*pack));
  return {};
}

// Five component versions are compared, each against the configured semantics version or the
// configured lowering version. The first mismatch is the one reported.
std::expected<void, AuthorityError> check_components(const AuthorityEnvironment& environment) {
  const ComponentVersions& c = environment.components;
  const std::string& semantics = environment.resolver_semantics_version;
  const std::string& lowering = environment.compatibility_lowering_version;
  auto fail = [](std::string message) {
    return std::unexpected(authority_error(Kind::InvalidAuthorityEnvironment, std::move(message)));
  };
  if (c.compiler_semantics != semantics) {
    return fail(fmt::format("Compiler semantics version '{}' does not match resolver semantics version '{}'",
                            util::echo(c.compiler_semantics), util::echo(semantics)));
  }
  if (c.compiler_compatibility != lowering) {
    return fail(fmt::format(
        "Compiler compatibility version '{}' does not match configured compatibility lowering version '{}'",
        util::echo(c.compiler_compatibility), util::echo(lowering)));
  }
  if (c.auditor_compatibility != lowering) {
    return fail(fmt::format(
        "Compatibility auditor version '{}' does not match configured compatibility lowering version '{}'",
        util::echo(c.auditor_compatibility), util::echo(lowering)));
  }
  if (c.resolver_semantics != semantics) {
    return fail(
        fmt::format("Resolver semantics version '{}' does not match configured semantics version '{}'",
                    util::echo(c.resolver_semantics), util::echo(semantics)));
  }
  if (c.resolver_compatibility != lowering) {
    return fail(fmt::format(
        "Resolver compatibility version '{}' does not match configured compatibility lowering version '{}'",
        util::echo(c.resolver_compatibility), util::echo(lowering)));
  }
  return {};
}

}  // namespace

// For example, id "norm" with version "2" gives the key "norm@2".
std::string transform_key(const FactTransform& transform) {
  return transform.id + "@" + transform.version;
}

// The configuration fields are copied first, because the hashes are computed from the copies. The
// trace store is created with the given limits before any part is checked.
std::expected<AuthorityEnvironment, AuthorityError> build_environment(
    const AuthorityEnvironmentConfig& config, TraceStoreLimits limits) {
  AuthorityEnvironment environment;
  environment.resolver_semantics_version = config.resolver_semantics_version;
  environment.resolver_version = config.resolver_version;
  environment.compatibility_lowering_version = config.compatibility_lowering_version;
  environment.strict_mode = config.strict_mode;
  environment.specificity_profile = config.specificity_profile;
  environment.unknown_handling = config.unknown_handling;
  environment.resolver_semantics_hash = stable_text_hash(environment.resolver_semantics_version);
  environment.unknown_handling_config_hash =
      stable_text_hash(unknown_handling_text(environment.unknown_handling));
  environment.trace_store = std::make_unique<TraceStore>(limits);

  for (const FactSource& source : config.fact_sources) {
    util::poll_cancellation();
    // Only an empty id is rejected here. A source with an empty allowed_paths is accepted now and
    // rejected in validate.
    if (source.id.empty()) {
      return std::unexpected(authority_error(Kind::InvalidFactSourceError, "Fact source id is required"));
    }
    environment.sources.insert(source.id, source);
  }
  for (const FactTransform& transform : config.fact_transforms) {
    util::poll_cancellation();
    // Purity is checked here and again in validate, so an impure transform fails either way.
    if (!transform.purity.is_pure()) {
      return std::unexpected(authority_error(
          Kind::InvalidTransform,
          fmt::format("Transform '{}' invalid: {}", util::echo(transform.id), kPurityReason)));
    }
    std::string key = transform_key(transform);
    // transform_keys keeps the configuration order, which derive_facts follows.
    environment.transform_keys.push_back(key);
    environment.transforms.insert(std::move(key), transform);
  }
  for (const util::Json& pack : config.authority_packs) {
    util::poll_cancellation();
    // Packs are added in order, and the first failing pack aborts the build.
    if (auto added = add_pack(environment, pack); !added) return std::unexpected(added.error());
  }
  // Blank means empty or made only of White_Space code points. This check runs after the packs, so
  // a pack error is reported before a blank version.
  if (!has_non_blank(config.compatibility_lowering_version)) {
    return std::unexpected(
        authority_error(Kind::InvalidAuthorityEnvironment, "Compatibility lowering version is required"));
  }
  // Every component version is filled from the configuration's semantics version or its lowering
  // version.
  environment.components = ComponentVersions{
      config.resolver_semantics_version,     config.compatibility_lowering_version,
      config.compatibility_lowering_version, config.resolver_semantics_version,
      config.compatibility_lowering_version,
  };
  return environment;
}

// Checks run in order: sources, transforms, component versions, strict-mode profiles, then unknown
// defaults. validated is set only when all of them pass.
std::expected<void, AuthorityError> validate(AuthorityEnvironment& environment) {
  for (const auto& entry : environment.sources.entries()) {
    if (entry.record.allowed_paths.empty()) {
      return std::unexpected(
          authority_error(Kind::InvalidFactSourceError,
                          fmt::format("Source '{}' must declare allowed_paths", util::echo(entry.key))));
    }
  }
  for (const auto& entry : environment.transforms.entries()) {
    if (!entry.record.purity.is_pure()) {
      return std::unexpected(authority_error(
          Kind::InvalidTransform, fmt::format("Transform '{}' invalid: Impure transform found in registry",
                                              util::echo(entry.record.id))));
    }
  }
  if (auto agreed = check_components(environment); !agreed) return std::unexpected(agreed.error());
  // In strict mode, every pack's required_specificity_profile must equal the environment's profile
  // id exactly. The message names the first pack that differs and the profile id.
  if (environment.strict_mode) {
    const std::string& profile_id = environment.specificity_profile.id;
    for (const AuthorityPack& pack : environment.packs) {
      if (pack.required_specificity_profile != profile_id) {
        return std::unexpected(
            authority_error(Kind::ConflictingSpecificityProfileError,
                            fmt::format("Packs '{}' and '{}' require incompatible specificity profiles",
                                        util::echo(pack.id), util::echo(profile_id))));
      }
    }
  }
  // Only the permission and prohibition defaults are barred from Allow. The obligation and
  // override_ defaults are not checked here.
  if (environment.unknown_handling.permission.default_decision == FinalDecision::Allow) {
    return std::unexpected(
        authority_error(Kind::InvalidAuthorityEnvironment, "Unknown permission must not default to Allow"));
  }
  if (environment.unknown_handling.prohibition.default_decision == FinalDecision::Allow) {
    return std::unexpected(
        authority_error(Kind::InvalidAuthorityEnvironment, "Unknown prohibition must not default to Allow"));
  }
  // evaluate refuses the environment until this flag is set.
  environment.validated = true;
  return {};
}

}  // namespace kiv::authority
