// The semantic pack record and the blocks it carries besides its entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/entry_records.h"
#include "packs/enums.h"

namespace kiv::packs {

// Validation compares schema_version with this text exactly; any other text, including an empty
// one, is an error finding.
inline constexpr std::string_view kSchemaVersion = "0.3";
inline constexpr std::string_view kGeneratorName = "kiv-core";
inline constexpr std::string_view kGeneratorVersion = "0.3";

struct GeneratorInfo {
  std::string name;
  std::string version;

  bool operator==(const GeneratorInfo&) const = default;
};

// A default trust block is a candidate, unsigned, with no signer, algorithm or signature. The
// content hash resets the four signature fields to these defaults but keeps approval_state, so a
// change of approval changes the content hash.
struct PackTrust {
  ApprovalState approval_state = ApprovalState::Candidate;
  SignatureState signature_state = SignatureState::Unsigned;
  std::optional<std::string> signed_by;
  std::optional<std::string> signature_alg;
  std::optional<std::string> signature;

  bool operator==(const PackTrust&) const = default;
};

struct CompatibilityInfo {
  std::string glimmerwold_min_version;
  std::optional<std::string> glimmerwold_max_version;
  std::optional<std::string> lsp_min_version;
  std::optional<std::string> deprecated_after;
  std::optional<std::string> retired_after;
  std::vector<std::string> replaces_pack_ids;

  bool operator==(const CompatibilityInfo&) const = default;
};

// Defaulted equality compares every field, including created_at and the trust block, so two packs
// with the same content hash can still be unequal. Only created_at and review_manifest_hash are
// blanked for hashing; the stored fingerprint and other hashes are hashed as they stand.
struct SemanticPack {
  std::string schema_version;
  std::string pack_id;
  std::string org_id;
  std::string domain_id;
  std::string pack_version;
  std::string meaning_version;
  std::string meaning_fingerprint;
  std::string source_graph_hash;
  std::string build_config_hash;
  std::string review_manifest_hash;
  std::string created_at;
  GeneratorInfo generator;
  PackTrust trust;
  std::vector<ConceptDef> concepts;
  std::vector<RelationDef> relations;
  std::vector<MetricDef> metrics;
  std::vector<DimensionDef> dimensions;
  std::vector<UnitDef> units;
  std::vector<AliasDef> aliases;
  std::vector<MappingRuleDef> mapping_rules;
  CompatibilityInfo compatibility;

  bool operator==(const SemanticPack&) const = default;
};

}  // namespace kiv::packs
