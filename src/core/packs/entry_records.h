// The entry records of a pack: concepts, relations, metrics, dimensions, units, aliases,
// mapping rules, and the source references they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packs/enums.h"

namespace kiv::packs {

// A span in a source document, given both as a byte range and as line and column positions; every
// field takes part in equality.
struct SourceRef {
  std::string uri;
  uint64_t start_byte = 0;
  uint64_t end_byte = 0;
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;

  bool operator==(const SourceRef&) const = default;
};

struct ConceptDefinition {
  std::string text;             // empty: no definition
  std::string definition_hash;  // empty until the build computes it
  std::string decision_ref;

  bool operator==(const ConceptDefinition&) const = default;
};

// Build checks key on `id` for duplicates and alias targets and on the lookup key of
// `canonical_name` for name clashes; an Active concept, the default status, is expected to have
// definition text and an owner.
struct ConceptDef {
  std::string id;
  std::string canonical_name;
  ConceptKind kind = ConceptKind::Entity;
  ConceptStatus status = ConceptStatus::Active;
  ConceptDefinition definition;
  std::string owner;  // empty: no owner
  std::vector<SourceRef> source_refs;
  std::vector<std::string> examples;
  std::vector<std::string> counterexamples;
  std::vector<std::string> allowed_predicates;
  std::vector<std::string> valid_contexts;

  bool operator==(const ConceptDef&) const = default;
};

struct RelationDef {
  std::string id;
  std::string predicate;
  std::string subject_id;
  std::string object_id;
  // Optional fields keep absence apart from an empty string.
  std::optional<std::string> cardinality;
  std::vector<SourceRef> source_refs;

  bool operator==(const RelationDef&) const = default;
};

struct MetricDef {
  std::string id;
  std::string name;
  // Unlike UnitDef, whose dimension_id is a plain string, a metric may name no dimension and no
  // unit.
  std::optional<std::string> dimension_id;
  std::optional<std::string> unit_id;
  std::vector<SourceRef> source_refs;

  bool operator==(const MetricDef&) const = default;
};

struct DimensionDef {
  std::string id;
  std::string name;
  std::vector<SourceRef> source_refs;

  bool operator==(const DimensionDef&) const = default;
};

struct UnitDef {
  std::string id;
  std::string symbol;
  std::string dimension_id;
  std::vector<SourceRef> source_refs;

  bool operator==(const UnitDef&) const = default;
};

// check_alias_groups groups aliases by `normalized_alias` as stored, without recomputing it from
// `alias`, so the two must be kept in step.
struct AliasDef {
  std::string alias;
  std::string normalized_alias;  // the lookup key of `alias`
  std::string target_concept_id;
  // Approved by default; Blocked aliases take no part in conflict grouping but still need an
  // existing target concept.
  AliasStatus status = AliasStatus::Approved;
  std::optional<std::string> confidence;
  std::string decision_ref;
  SourceRef source_ref;

  bool operator==(const AliasDef&) const = default;
};

// Ties a source term to one concept ID, with an optional confidence and a decision reference.
struct MappingRuleDef {
  std::string id;
  std::string source_term;
  std::string target_concept_id;
  std::optional<std::string> confidence;
  std::string decision_ref;

  bool operator==(const MappingRuleDef&) const = default;
};

}  // namespace kiv::packs
