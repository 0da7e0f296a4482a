// The checks of pack self-validation, in the order their findings are reported.
#include "packs/pack_validation.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "packs/lookup_key.h"
#include "packs/pack_diagnostic.h"
#include "packs/pack_hashes.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

using Code = DiagnosticCode;
using Severity = DiagnosticSeverity;
using Truth = SemanticTruth;
using IdSet = std::unordered_set<std::string_view>;

// Every check appends to this shared collector in call order, so the order of calls in
// validate_pack is the reported order. It holds references to the pack and its PackRef, which must
// outlive it. Errors always carry truth Invalid and warnings carry Unknown.
struct Findings {
  const SemanticPack& pack;
  const PackRef& pack_ref;
  std::vector<SemanticDiagnostic> list;

  void add(Code code, Severity severity, Truth truth, std::string message, std::string_view hint) {
    list.push_back(pack_diagnostic({code, severity, truth, std::move(message), std::string(hint)},
                                   pack.pack_id, pack_ref));
  }
  void add_error(Code code, std::string message, std::string_view hint) {
    add(code, Severity::Error, Truth::Invalid, std::move(message), hint);
  }
  void add_warning(Code code, std::string message, std::string_view hint) {
    add(code, Severity::Warning, Truth::Unknown, std::move(message), hint);
  }
};

// The set holds views into the entries' ids, so it is usable only while those vectors are
// unchanged. Repeated ids collapse to one member.
template <class Entry>
IdSet ids_of(const std::vector<Entry>& entries) {
  IdSet ids;
  ids.reserve(entries.size());
  for (const Entry& entry : entries) ids.insert(entry.id);
  return ids;
}

// The comparison is exact, so an empty schema_version also yields this error.
void check_schema_version(Findings& out) {
  if (out.pack.schema_version == kSchemaVersion) return;
  out.add_error(Code::PackSchemaMismatch,
                fmt::format("Expected schema_version '{}', got '{}'", kSchemaVersion,
                            util::echo(out.pack.schema_version)),
                fmt::format("Update schema_version to {}", kSchemaVersion));
}

// One error per repeat: an id that appears three times yields two findings, each naming the same
// id.
void check_duplicate_ids(Findings& out) {
  IdSet seen;
  for (const ConceptDef& concept_def : out.pack.concepts) {
    util::poll_cancellation();
    if (seen.insert(concept_def.id).second) continue;
    out.add_error(Code::DuplicateConceptId,
                  fmt::format("Duplicate concept ID: '{}'", util::echo(concept_def.id)),
                  "Rename one of the duplicate concepts");
  }
}

// Names collide when their normalize_lookup_key forms are equal. The map keeps the first concept
// id for each key. A repeat with that same id is skipped, since check_duplicate_ids already
// reports it; each later concept with a different id yields one error naming both ids.
void check_duplicate_names(Findings& out) {
  std::unordered_map<std::string, std::string_view> first_ids;  // lookup key -> first concept id
  for (const ConceptDef& concept_def : out.pack.concepts) {
    util::poll_cancellation();
    auto [entry, inserted] =
        first_ids.try_emplace(normalize_lookup_key(concept_def.canonical_name), concept_def.id);
    if (inserted || entry->second == concept_def.id) continue;
    out.add_error(Code::DuplicateCanonicalName,
                  fmt::format("Duplicate canonical name '{}' targets '{}' and '{}'",
                              util::echo(concept_def.canonical_name), util::echo(entry->second),
                              util::echo(concept_def.id)),
                  "Ensure canonical names are unique");
  }
}

// Proposed concepts are held to the same completeness as active ones (and worded the same).
void check_incomplete_concepts(Findings& out) {
  // Concepts in any other status are not checked. One concept can get both warnings, the
  // definition warning first.
  for (const ConceptDef& concept_def : out.pack.concepts) {
    util::poll_cancellation();
    if (concept_def.status != ConceptStatus::Active && concept_def.status != ConceptStatus::Proposed)
      continue;
    if (concept_def.definition.text.empty()) {
      out.add_warning(Code::MissingDefinition,
                      fmt::format("Active concept '{}' has no definition", util::echo(concept_def.id)),
                      "Add a definition text");
    }
    if (concept_def.owner.empty()) {
      out.add_warning(Code::MissingOwner,
                      fmt::format("Active concept '{}' has no owner", util::echo(concept_def.id)),
                      "Assign an owner");
    }
  }
}

// concept_ids contains every id, duplicates included, so an alias pointing at a duplicated id
// still resolves. Each alias with an absent target gets one error.
void check_alias_targets(Findings& out, const IdSet& concept_ids) {
  for (const AliasDef& alias : out.pack.aliases) {
    util::poll_cancellation();
    if (concept_ids.contains(alias.target_concept_id)) continue;
    out.add_error(Code::UnknownConcept,
                  fmt::format("Alias '{}' targets unknown concept '{}'", util::echo(alias.alias),
                              util::echo(alias.target_concept_id)),
                  "Add the target concept or fix the alias");
  }
}

// The two ends are checked independently, so a relation with both ends unknown yields two errors,
// subject first.
void check_relation_ends(Findings& out, const IdSet& concept_ids) {
  constexpr std::string_view kHint = "Add the missing concept or fix the relation";
  for (const RelationDef& relation : out.pack.relations) {
    util::poll_cancellation();
    if (!concept_ids.contains(relation.subject_id)) {
      out.add_error(Code::InvalidRelation,
                    fmt::format("Relation '{}' references unknown subject '{}'", util::echo(relation.id),
                                util::echo(relation.subject_id)),
                    kHint);
    }
    if (!concept_ids.contains(relation.object_id)) {
      out.add_error(Code::InvalidRelation,
                    fmt::format("Relation '{}' references unknown object '{}'", util::echo(relation.id),
                                util::echo(relation.object_id)),
                    kHint);
    }
  }
}

// Only references that are present are checked, so a metric with no dimension or unit passes.
// Unknown dimensions and units are warnings, while unknown alias and relation concepts are errors.
void check_metric_references(Findings& out) {
  const IdSet dimension_ids = ids_of(out.pack.dimensions);
  const IdSet unit_ids = ids_of(out.pack.units);
  for (const MetricDef& metric : out.pack.metrics) {
    util::poll_cancellation();
    if (metric.dimension_id && !dimension_ids.contains(*metric.dimension_id)) {
      out.add_warning(Code::UnknownDimension,
                      fmt::format("Metric '{}' references unknown dimension '{}'", util::echo(metric.id),
                                  util::echo(*metric.dimension_id)),
                      "Add the missing dimension");
    }
    if (metric.unit_id && !unit_ids.contains(*metric.unit_id)) {
      out.add_warning(Code::UnknownUnit,
                      fmt::format("Metric '{}' references unknown unit '{}'", util::echo(metric.id),
                                  util::echo(*metric.unit_id)),
                      "Add the missing unit");
    }
  }
}

}  // namespace

// Every check runs once, in this fixed order, and a failing check does not stop the later ones, so
// one call reports every finding. A pack with no findings gives an empty list.
std::vector<SemanticDiagnostic> validate_pack(const SemanticPack& pack, const PackRef& pack_ref) {
  Findings out{pack, pack_ref, {}};
  check_schema_version(out);
  check_duplicate_ids(out);
  check_duplicate_names(out);
  check_incomplete_concepts(out);
  // Built once here and shared by the alias and relation checks.
  const IdSet concept_ids = ids_of(pack.concepts);
  check_alias_targets(out, concept_ids);
  check_relation_ends(out, concept_ids);
  check_metric_references(out);
  return std::move(out.list);
}

// With typed records the content hash always succeeds; the error branch is the contract
// for callers, which turn it into a finding or an exception.
std::expected<std::vector<SemanticDiagnostic>, std::string> validate_pack(const SemanticPack& pack) {
  // compute_pack_hash takes the pack by value, so this overload copies the whole pack once to
  // build the reference that each finding carries.
  const PackRef pack_ref = pack_ref_of(pack.pack_id, compute_pack_hash(pack));
  return validate_pack(pack, pack_ref);
}

}  // namespace kiv::packs
