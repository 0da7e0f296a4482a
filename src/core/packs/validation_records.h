// The options and the result of validating against a pack.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/enums.h"

namespace kiv::packs {

// `matched` starts false, so a check counts as matched only once it is explicitly set.
struct ExpectedHashCheck {
  std::string path;
  std::string expected_hash;
  std::optional<std::string> actual_hash;
  bool matched = false;

  bool operator==(const ExpectedHashCheck&) const = default;
};

// The defaults read as a passed Warn-mode run with no diagnostics, no expected hashes and no
// bypass used.
struct SemanticValidationResult {
  SemanticValidationStatus status = SemanticValidationStatus::Passed;
  std::vector<SemanticDiagnostic> diagnostics;
  PackSetRef pack_set_ref;
  std::string input_hash;
  ValidationMode validation_mode = ValidationMode::Warn;
  std::vector<ExpectedHashCheck> expected_hashes;
  bool unsigned_fixture_bypass_used = false;
  bool first_approved_version_bypass_used = false;
  std::optional<std::string> evidence_ref;

  bool operator==(const SemanticValidationResult&) const = default;
};

// The defaults are Warn mode with warnings for unknown and deprecated concepts, and a signed pack
// is not required.
struct ValidationOptions {
  ValidationMode mode = ValidationMode::Warn;
  UnknownConceptPolicy unknown_concept_policy = UnknownConceptPolicy::Warning;
  DeprecatedConceptPolicy deprecated_policy = DeprecatedConceptPolicy::Warn;
  bool require_signed_pack = false;
  bool allow_unsigned_test_fixtures = false;

  bool operator==(const ValidationOptions&) const = default;
};

}  // namespace kiv::packs
