// The pack build and its review gate: a build input becomes a pack with its identity,
// hashes and metadata, or, for an approved build with error findings, is rejected.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/pack_record.h"
#include "packs/review_records.h"
#include "util/timestamp.h"

namespace kiv::packs {

struct BuiltPack {
  SemanticPack pack;  // arrays in canonical order
  std::string meaning_fingerprint;
  std::string content_hash;
  std::vector<SemanticDiagnostic> findings;    // in the order of the build's steps
  std::vector<SemanticDiagnostic> advisories;  // ambiguous-only alias groups
};

struct RejectedBuild {
  std::vector<SemanticDiagnostic> findings;
};

using BuildOutcome = std::variant<BuiltPack, RejectedBuild>;

// `created_at` is `now`; everything else depends on the input alone.
BuildOutcome build_pack(PackBuildInput input, util::Timestamp now);
BuildOutcome build_pack(PackBuildInput input);

}  // namespace kiv::packs
