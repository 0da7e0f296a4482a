// Concept resolution: which governed concept a raw term means, against one pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/enums.h"
#include "packs/pack_record.h"
#include "packs/validation_records.h"

namespace kiv::packs {

struct ResolutionResult {
  std::optional<std::string> resolved_concept_id;
  SemanticTruth semantic_truth = SemanticTruth::Unknown;
  std::optional<DiagnosticCode> diagnostic_code;
  std::string message;  // empty for a plain success
  std::vector<Suggestion> suggestions;

  bool operator==(const ResolutionResult&) const = default;
};

// Candidates come from concept ids, canonical names, aliases (by their stored key) and
// mapping rules, in that order; the result is unknown, rejected, blocked, one concept
// (perhaps proposed or deprecated) or ambiguous. The options do not change the result.
ResolutionResult resolve(std::string_view raw_text, const SemanticPack& pack,
                         const ValidationOptions& options);

// {"diagnostic_code":…,"message":…,"resolved_concept_id":…,"semantic_truth":"Valid",
//  "suggestions":[{"label":…,"rank":5}]}: keys ascending, truth as its member name.
std::string resolution_json(const ResolutionResult& result);

}  // namespace kiv::packs
