// The pack diff: added, removed and changed concepts and the pack-level meaning check.
#include "packs/pack_diff.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "packs/meaning_version.h"
#include "util/cancellation.h"
#include "util/echo.h"
#include "util/json.h"

namespace kiv::packs {
namespace {

using Classification = DiffClassification;

// All three tables are indexed by the numeric value of DiffClassification, so their entries must
// follow the enum's declaration order; a new classification needs an entry in each table and a
// larger kDiffClassificationCount.
constexpr std::array<std::string_view, kDiffClassificationCount> kSpellings = {
    "additive", "definitional_change", "deprecating", "breaking", "governance_critical", "signature_only"};
// Breaking, enum value 3, gets rank 0 and sorts first; Additive, value 0, gets rank 4, so
// additions sort after every deprecation (rank 3).
constexpr std::array<int, kDiffClassificationCount> kSortRanks = {4, 2, 3, 0, 1, 5};
// The summary keys are in enum order, not rank order; diff_json writes them in this order, each
// with the count at the same index.
constexpr std::array<std::string_view, kDiffClassificationCount> kSummaryKeys = {
    "additive_count", "definitional_change_count", "deprecating_count",
    "breaking_count", "governance_critical_count", "signature_only_count"};

// By id; a later concept with a repeated id replaces the earlier one.
std::map<std::string_view, const ConceptDef*> index_concepts(const SemanticPack& pack) {
  // Keys are views into the pack's own id strings, so the index is usable only while the pack is
  // alive and unchanged. std::map iterates ids in byte order, which fixes the order in which
  // additions and removals are appended.
  std::map<std::string_view, const ConceptDef*> index;
  for (const ConceptDef& concept_def : pack.concepts) index[concept_def.id] = &concept_def;
  return index;
}

// The meaning changed without the promise of a higher meaning version; an unreadable
// version never counts as higher.
bool meaning_changed_without_bump(const SemanticPack& old_pack, const SemanticPack& new_pack) {
  // Both conditions must hold. A changed fingerprint with an increased version is a declared
  // change, and an unchanged fingerprint never counts, whatever happened to the version.
  return old_pack.meaning_fingerprint != new_pack.meaning_fingerprint &&
         compare_meaning_versions(old_pack.meaning_version, new_pack.meaning_version) !=
             VersionChange::Increased;
}

// Called only when the status differs. A move to Deprecated is deprecating and a move to Rejected
// is breaking; any other new status, such as a return to Active, is governance critical.
Classification status_change_class(ConceptStatus new_status) {
  if (new_status == ConceptStatus::Deprecated) return Classification::Deprecating;
  if (new_status == ConceptStatus::Rejected) return Classification::Breaking;
  return Classification::GovernanceCritical;
}

struct EntryList {
  std::vector<DiffEntry> entries;

  void add(Classification classification, std::string_view subject_type, std::string_view subject_id,
           std::string detail) {
    entries.push_back(
        {classification, std::string(subject_type), std::string(subject_id), std::move(detail)});
  }
};

// One concept can yield two entries: one for its definition hash and one for its status. When the
// pack's meaning changed without a version increase, every definition change is raised to breaking
// instead of definitional.
void compare_concept(const ConceptDef& old_def, const ConceptDef& new_def, bool unbumped_meaning_change,
                     EntryList& out) {
  const std::string& old_hash = old_def.definition.definition_hash;
  const std::string& new_hash = new_def.definition.definition_hash;
  if (old_hash != new_hash) {
    out.add(unbumped_meaning_change ? Classification::Breaking : Classification::DefinitionalChange,
            "concept", new_def.id,
            fmt::format("Definition changed for '{}' (hash {} -> {})", util::echo(new_def.id),
                        util::echo(old_hash), util::echo(new_hash)));
  }
  if (old_def.status != new_def.status) {
    out.add(status_change_class(new_def.status), "concept", new_def.id,
            fmt::format("Status changed: {} -> {}", spelling(old_def.status), spelling(new_def.status)));
  }
}

// The sort is stable. For example, a breaking definition change and a change to Rejected on the
// same concept have equal rank and id, so they keep their insertion order, with the definition
// entry first.
void sort_entries(std::vector<DiffEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DiffEntry& a, const DiffEntry& b) {
    const int rank_a = sort_rank(a.classification);
    const int rank_b = sort_rank(b.classification);
    if (rank_a != rank_b) return rank_a < rank_b;
    return a.subject_id < b.subject_id;
  });
}

}  // namespace

std::string_view spelling(DiffClassification classification) {
  return kSpellings[static_cast<size_t>(classification)];
}

int sort_rank(DiffClassification classification) {
  return kSortRanks[static_cast<size_t>(classification)];
}

// There are three passes over the id-ordered maps: ids only in the new pack, ids only in the old
// pack, then ids in both. The pack-level entry is appended before the final sort. Repeated ids
// within one pack collapse to the last concept with that id.
PackDiff diff_packs(const SemanticPack& old_pack, const SemanticPack& new_pack) {
  const auto old_index = index_concepts(old_pack);
  const auto new_index = index_concepts(new_pack);
  const bool unbumped_meaning_change = meaning_changed_without_bump(old_pack, new_pack);
  EntryList out;
  for (const auto& [id, concept_def] : new_index) {
    util::poll_cancellation();
    if (old_index.contains(id)) continue;
    out.add(Classification::Additive, "concept", id,
            fmt::format("Added concept '{}' ({})", util::echo(concept_def->canonical_name),
                        spelling(concept_def->status)));
  }
  for (const auto& [id, concept_def] : old_index) {
    util::poll_cancellation();
    if (new_index.contains(id)) continue;
    // Removing an active concept is breaking; removing a concept in any other status is only
    // deprecating.
    out.add(
        concept_def->status == ConceptStatus::Active ? Classification::Breaking : Classification::Deprecating,
        "concept", id,
        fmt::format("Removed concept '{}' (was {})", util::echo(concept_def->canonical_name),
                    spelling(concept_def->status)));
  }
  for (const auto& [id, old_def] : old_index) {
    util::poll_cancellation();
    auto found = new_index.find(id);
    if (found != new_index.end()) compare_concept(*old_def, *found->second, unbumped_meaning_change, out);
  }
  // This pack-level entry is added once, on top of the per-concept breaking entries the same
  // condition caused. Its subject id is a field name and is sorted among the concept ids.
  if (unbumped_meaning_change) {
    out.add(Classification::Breaking, "pack", "meaning_fingerprint",
            fmt::format("meaning_fingerprint changed without meaning_version increase ({} vs {})",
                        util::echo(old_pack.meaning_version), util::echo(new_pack.meaning_version)));
  }
  sort_entries(out.entries);

  // counts starts zeroed and is filled from the final entries, so the summary always agrees with
  // the list; SignatureOnly stays 0.
  PackDiff diff{old_pack.pack_id, new_pack.pack_id, std::move(out.entries), {}};
  for (const DiffEntry& entry : diff.entries) diff.counts[static_cast<size_t>(entry.classification)] += 1;
  return diff;
}

// Every free-text field is escaped through append_json_string. Classification spellings and
// summary keys are fixed identifiers and are written unescaped. The output has no whitespace.
std::string diff_json(const PackDiff& diff) {
  std::string out = "{\"old_pack_id\":";
  util::append_json_string(out, diff.old_pack_id);
  out += ",\"new_pack_id\":";
  util::append_json_string(out, diff.new_pack_id);
  out += ",\"entries\":[";
  for (size_t i = 0; i < diff.entries.size(); ++i) {
    const DiffEntry& entry = diff.entries[i];
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out),
                   "{{\"classification\":\"{}\",\"subject_type\":", spelling(entry.classification));
    util::append_json_string(out, entry.subject_type);
    out += ",\"subject_id\":";
    util::append_json_string(out, entry.subject_id);
    out += ",\"detail\":";
    util::append_json_string(out, entry.detail);
    out += '}';
  }
  out += "],\"summary\":{";
  // Every summary key is written, including zero counts, so the summary always has six members.
  for (size_t i = 0; i < kDiffClassificationCount; ++i) {
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), "\"{}\":{}", kSummaryKeys[i], diff.counts[i]);
  }
  out += "}}";
  return out;
}

}  // namespace kiv::packs
