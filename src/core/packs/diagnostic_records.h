// Coded findings about packs, and the references that say which pack they concern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packs/entry_records.h"
#include "packs/enums.h"

namespace kiv::packs {

struct PackRef {
  std::string pack_id;
  std::string pack_content_hash;
  std::string path_or_uri;  // "pack://{pack_id}" for a pack given as JSON
  int32_t priority = 0;

  bool operator==(const PackRef&) const = default;
};

struct PackSetRef {
  std::string merged_pack_hash;
  std::vector<PackRef> pack_refs;

  bool operator==(const PackSetRef&) const = default;
};

struct Suggestion {
  std::string label;
  uint32_t rank = 0;  // 1 for the first suggestion

  bool operator==(const Suggestion&) const = default;
};

struct SemanticDiagnostic {
  DiagnosticCode code = DiagnosticCode::UnknownConcept;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
  SemanticTruth semantic_truth = SemanticTruth::Invalid;
  std::string message;
  SourceRef source_ref;
  PackRef pack_ref;
  std::vector<Suggestion> suggestions;
  std::string recoverability_hint;

  bool operator==(const SemanticDiagnostic&) const = default;
};

}  // namespace kiv::packs
