// Review decisions and the input of a pack build.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packs/entry_records.h"
#include "packs/enums.h"
#include "packs/pack_record.h"

namespace kiv::packs {

// The review gate matches records to concepts by `subject_id` and picks the latest per subject by
// comparing `decision_id` as text, so "10" sorts before "9".
struct ReviewRecord {
  std::string decision_id;
  std::string subject_type;  // "concept" for concept reviews
  std::string subject_id;
  ReviewDecision decision = ReviewDecision::Approve;
  std::string rationale;
  std::string reviewer;
  std::string reviewed_at;
  std::string definition_hash;  // the definition that was reviewed
  // Used only by MinorAmendmentNoSemanticChange: the amendment bridges when
  // `previous_definition_hash` equals `definition_hash` and `new_definition_hash` equals the
  // concept's current hash.
  std::optional<std::string> previous_definition_hash;
  std::optional<std::string> new_definition_hash;

  bool operator==(const ReviewRecord&) const = default;
};

// Each Active concept needs at least one approving record in `review_records`; a concept whose
// definition hash is empty skips the hash comparison.
struct PackBuildInput {
  std::string org_id;
  std::string domain_id;
  std::string pack_version;
  std::string meaning_version;
  ApprovalState approval = ApprovalState::Candidate;
  std::vector<ConceptDef> concepts;
  std::vector<RelationDef> relations;
  std::vector<MetricDef> metrics;
  std::vector<DimensionDef> dimensions;
  std::vector<UnitDef> units;
  std::vector<AliasDef> aliases;
  std::vector<MappingRuleDef> mapping_rules;
  std::vector<ReviewRecord> review_records;
  std::optional<SemanticPack> previous_pack;
  bool allow_first_approved_version = false;
  std::string source_graph_hash;

  bool operator==(const PackBuildInput&) const = default;
};

}  // namespace kiv::packs
