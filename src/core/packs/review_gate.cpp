// The review gate of approved builds: every active concept needs an approving review,
// and a reviewed definition must not have changed since, unless a minor amendment
// bridges the reviewed and the current hash.
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "packs/build_checks.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

using Code = DiagnosticCode;

bool approves(ReviewDecision decision) {
  return decision == ReviewDecision::Approve || decision == ReviewDecision::MinorAmendmentNoSemanticChange;
}

// The latest review of each subject: the greatest decision id, the later record among
// equal ids.
std::unordered_map<std::string_view, const ReviewRecord*> latest_reviews(
    const std::vector<ReviewRecord>& records) {
  std::unordered_map<std::string_view, const ReviewRecord*> latest;
  for (const ReviewRecord& record : records) {
    auto [entry, inserted] = latest.try_emplace(record.subject_id, &record);
    if (!inserted && record.decision_id >= entry->second->decision_id) entry->second = &record;
  }
  return latest;
}

bool definition_still_reviewed(const ReviewRecord& review, const std::string& current) {
  if (review.definition_hash == current) return true;
  return review.decision == ReviewDecision::MinorAmendmentNoSemanticChange &&
         review.previous_definition_hash == review.definition_hash && review.new_definition_hash == current;
}

}  // namespace

void check_reviews(const PackBuildInput& input, BuildFindings& out) {
  std::unordered_set<std::string_view> approved;
  for (const ReviewRecord& record : input.review_records) {
    if (approves(record.decision)) approved.insert(record.subject_id);
  }
  for (const ConceptDef& concept_def : input.concepts) {
    if (concept_def.status != ConceptStatus::Active || approved.contains(concept_def.id)) continue;
    out.add({Code::UnreviewedConcept, DiagnosticSeverity::Error, SemanticTruth::Unknown,
             fmt::format("Concept '{}' lacks review approval", util::echo(concept_def.id)),
             "Add review decision for this concept"});
  }

  const auto latest = latest_reviews(input.review_records);
  for (const ConceptDef& concept_def : input.concepts) {
    const std::string& current = concept_def.definition.definition_hash;
    if (current.empty()) continue;
    auto found = latest.find(concept_def.id);
    if (found == latest.end() || definition_still_reviewed(*found->second, current)) continue;
    out.add({Code::UnreviewedConcept, DiagnosticSeverity::Error, SemanticTruth::Unknown,
             fmt::format("Definition hash mismatch for '{}': reviewed='{}', current='{}'",
                         util::echo(concept_def.id), util::echo(found->second->definition_hash),
                         util::echo(current)),
             "Re-review or record minor_amendment_no_semantic_change"});
  }
}

}  // namespace kiv::packs
