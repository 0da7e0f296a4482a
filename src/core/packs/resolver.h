// Concept resolution: which governed concept a raw term means, against one pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// A pack's concepts, aliases and mapping rules by lookup key, for resolving many terms
// against one pack: each resolution then touches only the entries its key reaches. Keeps
// pointers into the pack, which must outlive it.
struct ResolverIndex {
  explicit ResolverIndex(const SemanticPack& pack);

  // The first concept with this id, in pack order.
  const ConceptDef* concept_with_id(std::string_view id) const;

  // Each list in pack order.
  std::unordered_map<std::string, std::vector<const ConceptDef*>> concepts_by_id;
  std::unordered_map<std::string, std::vector<const ConceptDef*>> concepts_by_name;  // by key of the name
  std::unordered_map<std::string, std::vector<const AliasDef*>> aliases_by_key;      // by stored key
  std::unordered_map<std::string, std::vector<const MappingRuleDef*>> rules_by_key;  // by key of the term
  std::unordered_map<std::string, const ConceptDef*> first_with_id;
};

// The same result as `resolve` against the indexed pack.
ResolutionResult resolve(std::string_view raw_text, const ResolverIndex& index);

// {"diagnostic_code":…,"message":…,"resolved_concept_id":…,"semantic_truth":"Valid",
//  "suggestions":[{"label":…,"rank":5}]}: keys ascending, truth as its member name.
std::string resolution_json(const ResolutionResult& result);

}  // namespace kiv::packs
