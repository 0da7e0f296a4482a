// Requirement matching, condition lookup and the fact summary.
#include "authority/fact_queries.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kiv::authority {
namespace {

// A linear scan using operator==; the lists these search are short configuration lists.
template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool contains_text(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A fact with no lineage passes unless it claims the Derived class. With lineage, every input
// source class must be in `allowed`, and an empty input list passes because all_of over nothing is
// true.
bool derived_from_allowed(const FactEnvelope& fact, const std::vector<SourceClass>& allowed) {
  if (!fact.lineage) return fact.source_class != SourceClass::Derived;
  return std::all_of(fact.lineage->input_source_classes.begin(), fact.lineage->input_source_classes.end(),
                     [&](SourceClass input) { return contains(allowed, input); });
}

}  // namespace

// The checks below run in order against each fact that first_accepted offers for the path, and the
// first fact to pass them all is returned. Which one that is depends on the set's own order, not
// on how good the match is.
const FactEnvelope* match_requirement(const WorkingFactSet& facts, const FactRequirement& requirement,
                                      util::Timestamp policy_time) {
  // The oldest observation still fresh enough; none when max_age reaches beyond the
  // representable time range, which then sets no lower bound.
  std::optional<util::Timestamp> oldest_allowed;
  if (requirement.max_age) {
    // Example: policy_time at 1000 s and max_age of 300 s give a bound of 700 s. A fact observed
    // at 699 s is then refused, and one observed at exactly 700 s is kept.
    auto bound = policy_time.plus(-requirement.max_age->seconds, -int64_t{requirement.max_age->nanos});
    if (bound) oldest_allowed = *bound;
  }
  return facts.first_accepted(requirement.fact_path, [&](const FactEnvelope& fact) {
    // The class is taken through effective_class(), while envelope_summary below reports
    // source_class as stored.
    if (!contains(requirement.allowed_source_classes, fact.effective_class())) return false;
    // An empty allowed_source_ids list places no limit on the source id.
    if (!requirement.allowed_source_ids.empty() &&
        !contains_text(requirement.allowed_source_ids, fact.source_id)) {
      return false;
    }
    if (requirement.evidence_ref_required && !fact.evidence_ref) return false;
    if (requirement.signature_required && !fact.signature) return false;
    // A fact with no confidence at all fails whenever a minimum is set.
    if (requirement.minimum_confidence) {
      // Written so that a NaN on either side fails.
      if (!fact.confidence || !(*fact.confidence >= *requirement.minimum_confidence)) return false;
    }
    if (requirement.derived_from_source && !derived_from_allowed(fact, *requirement.derived_from_source)) {
      return false;
    }
    if (oldest_allowed && fact.observed_at < *oldest_allowed) return false;
    return true;
  });
}

// Only the first fact with the path is looked at. If its value is JSON null, the result is null
// even when a later fact with that path has a value. The pointer refers to the value inside the
// fact that first() returned.
const util::Json* condition_value(const WorkingFactSet& facts, std::string_view path) {
  const FactEnvelope* fact = facts.first(path);
  if (fact == nullptr || fact->value.is_null()) return nullptr;
  return &fact->value;
}

namespace {

// Depends on the class alone: context facts show false, derived facts true.
bool summary_trusted(SourceClass source_class) {
  // Only CallerSupplied and UnknownSource report false; every other class reports true, whatever
  // the fact's lineage.
  return source_class != SourceClass::CallerSupplied && source_class != SourceClass::UnknownSource;
}

}  // namespace

// One entry per fact, in the order of entries(), with the texts copied.
std::vector<FactEnvelopeSummary> envelope_summary(const WorkingFactSet& facts) {
  std::vector<FactEnvelopeSummary> summary;
  summary.reserve(facts.size());
  for (const FactEnvelope& fact : facts.entries()) {
    summary.push_back(FactEnvelopeSummary{fact.path, fact.source_class, fact.source_id,
                                          summary_trusted(fact.source_class)});
  }
  return summary;
}

std::vector<FactEnvelopeSummary> envelope_summary(WorkingFactSet&& facts) {
  std::vector<FactEnvelope> entries = std::move(facts).take_entries();
  std::vector<FactEnvelopeSummary> summary;
  summary.reserve(entries.size());
  // The path and source_id are moved out, but source_class is a plain enum, so reading it after
  // those moves still sees the original value.
  for (FactEnvelope& fact : entries) {
    summary.push_back(FactEnvelopeSummary{std::move(fact.path), fact.source_class, std::move(fact.source_id),
                                          summary_trusted(fact.source_class)});
  }
  return summary;
}

}  // namespace kiv::authority
