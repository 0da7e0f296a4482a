// Assembling a pack from its build input: checks, hashes, identity and metadata, the
// meaning-version rule against the previous pack, and the final decision.
#include "packs/pack_build.h"

#include <algorithm>

#include <fmt/format.h>

#include "packs/build_checks.h"
#include "packs/lookup_key.h"
#include "packs/meaning_version.h"
#include "packs/pack_diagnostic.h"
#include "packs/pack_hashes.h"
#include "packs/pack_order.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

using Code = DiagnosticCode;
using Severity = DiagnosticSeverity;
using Truth = SemanticTruth;

// Everything but the fingerprint, the creation time and the manifest hash, which are set
// once the content hash (which sees the last two blank) is known.
SemanticPack assemble(PackBuildInput& input, std::string pack_id) {
  // Moves most fields out of `input`; the caller reads only fields this leaves in place (approval,
  // previous_pack, allow_first_approved_version, review_records) afterwards.
  SemanticPack pack;
  pack.schema_version = std::string(kSchemaVersion);
  pack.pack_id = std::move(pack_id);
  pack.org_id = std::move(input.org_id);
  pack.domain_id = std::move(input.domain_id);
  pack.pack_version = std::move(input.pack_version);
  pack.meaning_version = input.meaning_version;
  pack.source_graph_hash = std::move(input.source_graph_hash);
  pack.build_config_hash = build_config_hash();
  pack.generator = {std::string(kGeneratorName), std::string(kGeneratorVersion)};
  // A new pack always starts unsigned with no signature details; signing happens outside the
  // build.
  pack.trust = {input.approval, SignatureState::Unsigned, std::nullopt, std::nullopt, std::nullopt};
  pack.concepts = std::move(input.concepts);
  pack.relations = std::move(input.relations);
  pack.metrics = std::move(input.metrics);
  pack.dimensions = std::move(input.dimensions);
  pack.units = std::move(input.units);
  pack.aliases = std::move(input.aliases);
  pack.mapping_rules = std::move(input.mapping_rules);
  pack.compatibility.glimmerwold_min_version = std::string(kSchemaVersion);
  return pack;
}

// The meaning version must rise whenever the meaning fingerprint changed against the
// previous pack; an approved first build needs an explicit allowance.
void check_meaning_version(const PackBuildInput& input, const SemanticPack& pack,
                           const std::string& content_hash, BuildFindings& out) {
  const PackRef pack_ref = pack_ref_of(pack.pack_id, content_hash);
  // Without a previous pack there is nothing to compare; only an approved build without the
  // first-version allowance is flagged.
  if (!input.previous_pack) {
    if (input.approval == ApprovalState::Approved && !input.allow_first_approved_version) {
      out.findings.push_back(
          pack_diagnostic({Code::MeaningVersionBaselineMissing, Severity::Error, Truth::Unknown,
                           "No previous pack provided for approved build; use --allow-first-approved-version "
                           "for initial pack",
                           "Provide --previous-pack or --allow-first-approved-version"},
                          pack.pack_id, pack_ref));
    }
    return;
  }
  const SemanticPack& previous = *input.previous_pack;
  // When the meaning is unchanged, any version, even a lower one, is accepted.
  if (previous.meaning_fingerprint == pack.meaning_fingerprint) return;
  // For example, going from previous "1.2.0" to "1.3" is Increased and passes; "1.2" to "1.2.0" is
  // NotIncreased and is flagged.
  switch (compare_meaning_versions(previous.meaning_version, pack.meaning_version)) {
    case VersionChange::Increased:
      return;
    case VersionChange::Unreadable:
      out.findings.push_back(pack_diagnostic(
          {Code::MeaningVersionNotBumped, Severity::Error, Truth::Invalid,
           fmt::format(
               "Invalid version format: meaning_version '{}' or previous meaning_version '{}' contains "
               "non-numeric segments",
               util::echo(pack.meaning_version), util::echo(previous.meaning_version)),
           "Use numeric-only version format (e.g., MAJOR.MINOR.PATCH)"},
          pack.pack_id, pack_ref));
      return;
    case VersionChange::NotIncreased:
      out.findings.push_back(pack_diagnostic(
          {Code::MeaningVersionNotBumped, Severity::Error, Truth::Invalid,
           fmt::format("meaning_fingerprint changed but meaning_version '{}' did not increase from '{}'",
                       util::echo(pack.meaning_version), util::echo(previous.meaning_version)),
           "Bump meaning_version (MAJOR.MINOR.PATCH)"},
          pack.pack_id, pack_ref));
      return;
  }
}

bool has_error(const std::vector<SemanticDiagnostic>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const SemanticDiagnostic& finding) { return finding.severity == Severity::Error; });
}

}  // namespace

BuildOutcome build_pack(PackBuildInput input, util::Timestamp now) {
  BuildFindings checks;
  // The pack id joins org, domain and pack version with slashes, e.g. "acme/sales/2.1.0".
  checks.pack_id = fmt::format("{}/{}/{}", input.org_id, input.domain_id, input.pack_version);
  check_structure(input, checks);
  const bool approved = input.approval == ApprovalState::Approved;
  // Review checks run only for approved builds.
  if (approved) check_reviews(input, checks);

  std::string manifest_hash = review_manifest_hash(input.review_records);
  for (ConceptDef& concept_def : input.concepts) {
    util::poll_cancellation();
    // A definition hash supplied in the input is kept; only missing ones are computed.
    if (concept_def.definition.definition_hash.empty()) {
      concept_def.definition.definition_hash = definition_hash(concept_def);
    }
  }
  // Aliases get their lookup key before assemble moves them into the pack.
  for (AliasDef& alias : input.aliases) alias.normalized_alias = normalize_lookup_key(alias.alias);

  SemanticPack pack = assemble(input, checks.pack_id);
  // The fingerprint is taken from the concepts after their definition hashes are filled in and
  // before sorting.
  pack.meaning_fingerprint = meaning_fingerprint(pack.concepts);
  sort_pack(pack);
  // Hashed while created_at and review_manifest_hash are still blank, so the content hash does not
  // depend on build time or review records.
  std::string content_hash = hash_prepared_pack(pack);
  pack.created_at = now.to_rfc3339();
  pack.review_manifest_hash = std::move(manifest_hash);
  // Runs after hashing because its findings reference the pack by its content hash.
  check_meaning_version(input, pack, content_hash, checks);

  // Only approved builds are rejected for errors; other builds return the pack with their findings
  // attached.
  if (approved && has_error(checks.findings)) return RejectedBuild{std::move(checks.findings)};
  // The fingerprint is copied before the pack is moved into the result.
  std::string fingerprint = pack.meaning_fingerprint;
  return BuiltPack{std::move(pack), std::move(fingerprint), std::move(content_hash),
                   std::move(checks.findings), std::move(checks.advisories)};
}

BuildOutcome build_pack(PackBuildInput input) {
  // Uses the current time as creation time; the other overload lets callers fix it.
  return build_pack(std::move(input), util::Timestamp::now());
}

}  // namespace kiv::packs
