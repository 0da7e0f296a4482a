// Structural checks of a build input.
#include "packs/build_checks.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "packs/lookup_key.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

using Code = DiagnosticCode;
using Severity = DiagnosticSeverity;
using Truth = SemanticTruth;

// Reports every repeat of an ID after its first occurrence, so an ID used three times gives two
// findings; the set holds views into `input`, which must outlive the loop.
void check_duplicate_ids(const PackBuildInput& input, BuildFindings& out) {
  std::unordered_set<std::string_view> seen;
  for (const ConceptDef& concept_def : input.concepts) {
    if (seen.insert(concept_def.id).second) continue;
    out.add({Code::DuplicateConceptId, Severity::Error, Truth::Invalid,
             fmt::format("Duplicate concept ID: '{}'", util::echo(concept_def.id)),
             "Rename duplicate concepts"});
  }
}

// Names collide by lookup key, not raw text, so names that normalize alike count as duplicates;
// each later concept is reported against the first ID seen with that key.
void check_duplicate_names(const PackBuildInput& input, BuildFindings& out) {
  std::unordered_map<std::string, std::string_view> first_ids;  // lookup key -> first concept id
  for (const ConceptDef& concept_def : input.concepts) {
    auto [entry, inserted] =
        first_ids.try_emplace(normalize_lookup_key(concept_def.canonical_name), concept_def.id);
    // A repeat carrying the same ID is skipped, since check_duplicate_ids already reports it.
    if (inserted || entry->second == concept_def.id) continue;
    out.add({Code::DuplicateCanonicalName, Severity::Error, Truth::Invalid,
             fmt::format("Duplicate canonical name '{}' for concepts '{}' and '{}'",
                         util::echo(concept_def.canonical_name), util::echo(entry->second),
                         util::echo(concept_def.id)),
             "Ensure canonical names are unique"});
  }
}

// Two passes, so all missing-definition warnings come before all missing-owner warnings; only
// Active concepts are checked, and the findings are warnings with Unknown truth rather than
// errors.
void check_incomplete_concepts(const PackBuildInput& input, BuildFindings& out) {
  for (const ConceptDef& concept_def : input.concepts) {
    if (concept_def.status == ConceptStatus::Active && concept_def.definition.text.empty()) {
      out.add({Code::MissingDefinition, Severity::Warning, Truth::Unknown,
               fmt::format("Active concept '{}' missing definition", util::echo(concept_def.id)),
               "Add definition text"});
    }
  }
  for (const ConceptDef& concept_def : input.concepts) {
    if (concept_def.status == ConceptStatus::Active && concept_def.owner.empty()) {
      out.add({Code::MissingOwner, Severity::Warning, Truth::Unknown,
               fmt::format("Active concept '{}' missing owner", util::echo(concept_def.id)),
               "Assign an owner"});
    }
  }
}

// Aliases are checked whatever their status, blocked ones included; a target matching any concept
// ID passes, even a duplicated one.
void check_alias_targets(const PackBuildInput& input, BuildFindings& out) {
  std::unordered_set<std::string_view> ids;
  for (const ConceptDef& concept_def : input.concepts) ids.insert(concept_def.id);
  for (const AliasDef& alias : input.aliases) {
    if (ids.contains(alias.target_concept_id)) continue;
    out.add({Code::UnknownConcept, Severity::Error, Truth::Invalid,
             fmt::format("Alias '{}' targets missing concept '{}'", util::echo(alias.alias),
                         util::echo(alias.target_concept_id)),
             "Add the target concept"});
  }
}

// Groups by the keys as given (not recomputed), in ascending key order; blocked aliases
// take no part.
void check_alias_groups(const PackBuildInput& input, BuildFindings& out) {
  // `targets` holds distinct concept IDs, so several aliases sharing one target never form a
  // conflict.
  struct Group {
    std::set<std::string_view> targets;
    size_t members = 0;
    bool governed = false;  // an approved or deprecated alias is among the members
  };
  std::map<std::string_view, Group> groups;
  for (const AliasDef& alias : input.aliases) {
    if (alias.status == AliasStatus::Blocked) continue;
    Group& group = groups[alias.normalized_alias];
    group.targets.insert(alias.target_concept_id);
    group.members += 1;
    // Only Approved and Deprecated aliases set this; Ambiguous leaves it unchanged and Blocked
    // never gets here.
    group.governed = group.governed || alias.status != AliasStatus::Ambiguous;
  }
  // The map visits keys in ascending order, which fixes the order of findings. Example: an
  // approved alias to A and an ambiguous one to B under one key give an error; two ambiguous
  // aliases to A and B give only an advisory.
  for (const auto& [key, group] : groups) {
    if (group.members < 2 || group.targets.size() < 2) continue;
    if (group.governed) {
      out.add(
          {Code::AliasConflict, Severity::Error, Truth::Invalid,
           fmt::format("Alias conflict for key '{}': multiple targets through approved/deprecated entries",
                       util::echo(key)),
           "Resolve conflicting aliases"});
    } else {
      out.add_advisory({Code::AmbiguousAliasGroup, Severity::Warning, Truth::Unknown,
                        fmt::format("Ambiguous-only alias group for key '{}'", util::echo(key)), ""});
    }
  }
}

}  // namespace

// Each check appends to `out` and none stops the others, so one call reports every structural
// problem, in this order.
void check_structure(const PackBuildInput& input, BuildFindings& out) {
  check_duplicate_ids(input, out);
  check_duplicate_names(input, out);
  check_incomplete_concepts(input, out);
  check_alias_targets(input, out);
  check_alias_groups(input, out);
}

}  // namespace kiv::packs
