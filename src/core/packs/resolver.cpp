// Candidate collection and classification of concept resolution.
#include "packs/resolver.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "packs/lookup_key.h"
#include "packs/record_writer.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

// Every resolution offers the candidates of an ambiguous result with this rank.
constexpr uint32_t kAmbiguousSuggestionRank = 5;

// A concept that the lookup key reached; `collect` pushes every concept listed under the key's id
// without checking for repeats, so two pack concepts sharing one id both appear here.
struct Candidate {
  const ConceptDef* concept_def;
};

// Candidates are kept in collection order: id hits, then name hits, then alias targets, then rule
// targets.
struct Matches {
  std::vector<Candidate> candidates;
  std::vector<const AliasDef*> aliases;  // every alias whose stored key matched
};

// Linear scan comparing ids, so a concept reached a second time through a name, alias or rule is
// not added again.
bool is_candidate(const Matches& matches, std::string_view id) {
  return std::any_of(matches.candidates.begin(), matches.candidates.end(),
                     [&](const Candidate& candidate) { return candidate.concept_def->id == id; });
}

// The target is the first concept with that id in pack order; a target id with no concept adds
// nothing.
void add_target(const ResolverIndex& index, Matches& matches, std::string_view target_id) {
  const ConceptDef* target = index.concept_with_id(target_id);
  if (target != nullptr && !is_candidate(matches, target->id)) matches.candidates.push_back({target});
}

// Returns a view into the index's own list, or an empty span for a key never indexed, so callers
// loop the same way in both cases; the span stays valid only while the index is alive and
// unchanged.
template <class Record>
std::span<const Record* const> entries_of(
    const std::unordered_map<std::string, std::vector<const Record*>>& by_key, const std::string& key) {
  auto found = by_key.find(key);
  if (found == by_key.end()) return {};
  return found->second;
}

// Aliases are recorded before their target is looked up, so an alias whose target concept is
// missing still counts for the blocked, deprecated and ambiguous checks even though it adds no
// candidate.
Matches collect(const std::string& key, const ResolverIndex& index) {
  Matches matches;
  for (const ConceptDef* concept_def : entries_of(index.concepts_by_id, key)) {
    matches.candidates.push_back({concept_def});
  }
  for (const ConceptDef* concept_def : entries_of(index.concepts_by_name, key)) {
    if (!is_candidate(matches, concept_def->id)) matches.candidates.push_back({concept_def});
  }
  for (const AliasDef* alias : entries_of(index.aliases_by_key, key)) {
    matches.aliases.push_back(alias);
    add_target(index, matches, alias->target_concept_id);
  }
  for (const MappingRuleDef* rule : entries_of(index.rules_by_key, key)) {
    add_target(index, matches, rule->target_concept_id);
  }
  return matches;
}

bool any_alias_with(const Matches& matches, AliasStatus status) {
  return std::any_of(matches.aliases.begin(), matches.aliases.end(),
                     [&](const AliasDef* alias) { return alias->status == status; });
}

// Sorting must come before `std::unique`, which only removes adjacent repeats; the result is
// ascending, so messages and suggestions list ids in the same order however they were collected.
std::vector<std::string> distinct_ids(const Matches& matches) {
  std::vector<std::string> ids;
  for (const Candidate& candidate : matches.candidates) ids.push_back(candidate.concept_def->id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

ResolutionResult refused(SemanticTruth truth, DiagnosticCode code, std::string message) {
  return ResolutionResult{std::nullopt, truth, code, std::move(message), {}};
}

// Precondition: every candidate shares one id, so `front()` is the first one collected, the
// earliest id hit in pack order. Proposed is tested before deprecated, so a proposed concept
// reached through a deprecated alias reports ProposedConcept with Unknown truth.
ResolutionResult single(const Matches& matches, std::string_view raw_text) {
  const ConceptDef& chosen = *matches.candidates.front().concept_def;
  if (chosen.status == ConceptStatus::Proposed) {
    return {chosen.id,
            SemanticTruth::Unknown,
            DiagnosticCode::ProposedConcept,
            fmt::format("Proposed concept: '{}'", util::echo(raw_text)),
            {}};
  }
  if (chosen.status == ConceptStatus::Deprecated || any_alias_with(matches, AliasStatus::Deprecated)) {
    return {chosen.id,
            SemanticTruth::Valid,
            DiagnosticCode::DeprecatedConcept,
            fmt::format("Deprecated concept: '{}'", util::echo(raw_text)),
            {}};
  }
  // A plain success has no diagnostic and an empty message.
  return {chosen.id, SemanticTruth::Valid, std::nullopt, "", {}};
}

// Example: key "x" reaches concept "a" by name and concept "b" through one Ambiguous alias; every
// matched alias is Ambiguous, so the result is AmbiguousAlias with "a, b", even though "a" came
// from a name. With no matched alias, or any alias of another status, it is AmbiguousConcept.
ResolutionResult ambiguous(const Matches& matches, std::vector<std::string> ids, std::string_view raw_text) {
  const std::vector<util::Echo> shown_ids(ids.begin(), ids.end());
  const std::string joined = fmt::format("{}", fmt::join(shown_ids, ", "));
  // No matched alias is blocked here (that result comes first).
  const bool only_ambiguous_aliases =
      !matches.aliases.empty() &&
      std::all_of(matches.aliases.begin(), matches.aliases.end(),
                  [](const AliasDef* a) { return a->status == AliasStatus::Ambiguous; });
  ResolutionResult result =
      only_ambiguous_aliases
          ? refused(SemanticTruth::Unknown, DiagnosticCode::AmbiguousAlias,
                    fmt::format("Ambiguous alias '{}' targets multiple concepts: {}", util::echo(raw_text),
                                joined))
          : refused(SemanticTruth::Unknown, DiagnosticCode::AmbiguousConcept,
                    fmt::format("Ambiguous concept '{}' resolves to: {}", util::echo(raw_text), joined));
  // Each distinct id becomes a suggestion with the same rank, in ascending id order.
  for (std::string& id : ids) result.suggestions.push_back({std::move(id), kAmbiguousSuggestionRank});
  return result;
}

}  // namespace

// `concepts_by_id` keeps every concept with an id, while `try_emplace` keeps only the first in
// `first_with_id`. Aliases are filed under their stored key as given, without normalizing it, so
// they are reached only if that key equals what `normalize_lookup_key` produces.
ResolverIndex::ResolverIndex(const SemanticPack& pack) {
  for (const ConceptDef& concept_def : pack.concepts) {
    util::poll_cancellation();
    concepts_by_id[concept_def.id].push_back(&concept_def);
    first_with_id.try_emplace(concept_def.id, &concept_def);
    concepts_by_name[normalize_lookup_key(concept_def.canonical_name)].push_back(&concept_def);
  }
  for (const AliasDef& alias : pack.aliases) aliases_by_key[alias.normalized_alias].push_back(&alias);
  for (const MappingRuleDef& rule : pack.mapping_rules) {
    util::poll_cancellation();
    rules_by_key[normalize_lookup_key(rule.source_term)].push_back(&rule);
  }
}

// The map is keyed by `std::string`, so the view is copied into one for the lookup.
const ConceptDef* ResolverIndex::concept_with_id(std::string_view id) const {
  auto found = first_with_id.find(std::string(id));
  return found == first_with_id.end() ? nullptr : found->second;
}

// Builds a whole index for this one term; resolving many terms against one pack should reuse a
// `ResolverIndex`.
ResolutionResult resolve(std::string_view raw_text, const SemanticPack& pack, const ValidationOptions&) {
  return resolve(raw_text, ResolverIndex(pack));
}

// Checks run in a fixed order: no candidate, then any rejected candidate (even alongside valid
// ones), then any blocked alias, then the count of distinct ids. Example: a key reaching one
// rejected and one active concept is Invalid/RejectedConcept, not ambiguous.
ResolutionResult resolve(std::string_view raw_text, const ResolverIndex& index) {
  const std::string key = normalize_lookup_key(raw_text);
  const Matches matches = collect(key, index);
  if (matches.candidates.empty()) {
    return refused(SemanticTruth::Unknown, DiagnosticCode::UnknownConcept,
                   fmt::format("Unknown concept: '{}'", util::echo(raw_text)));
  }
  const bool any_rejected =
      std::any_of(matches.candidates.begin(), matches.candidates.end(),
                  [](const Candidate& c) { return c.concept_def->status == ConceptStatus::Rejected; });
  if (any_rejected) {
    return refused(SemanticTruth::Invalid, DiagnosticCode::RejectedConcept,
                   fmt::format("Rejected concept: '{}'", util::echo(raw_text)));
  }
  if (any_alias_with(matches, AliasStatus::Blocked)) {
    return refused(SemanticTruth::Invalid, DiagnosticCode::AliasConflict,
                   fmt::format("Blocked alias: '{}'", util::echo(raw_text)));
  }
  std::vector<std::string> ids = distinct_ids(matches);
  if (ids.size() == 1) return single(matches, raw_text);
  return ambiguous(matches, std::move(ids), raw_text);
}

// Top-level keys are written by hand in ascending order, and the writer is set to Sorted so the
// suggestion objects' keys are ascending too.
std::string resolution_json(const ResolutionResult& result) {
  std::string out = "{\"diagnostic_code\":";
  if (result.diagnostic_code) {
    out += '"';
    out += spelling(*result.diagnostic_code);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\"message\":";
  util::append_json_string(out, result.message);
  out += ",\"resolved_concept_id\":";
  if (result.resolved_concept_id) {
    util::append_json_string(out, *result.resolved_concept_id);
  } else {
    out += "null";
  }
  out += ",\"semantic_truth\":\"";
  out += member_name(result.semantic_truth);
  out += "\",\"suggestions\":";
  RecordWriter writer{out, KeyOrder::Sorted};
  write_value(writer, result.suggestions);
  out += '}';
  return out;
}

}  // namespace kiv::packs
