// Recording of rule failures at the furthest position.
#include "parser/peg/failure_tracker.h"

#include <algorithm>

namespace kiv::parser::peg {

namespace {

void shrink_to(std::vector<Rule>& rules, size_t size) {
  // Only shortens. A smaller list would be grown by resize instead.
  if (rules.size() > size) rules.resize(size);
}

std::vector<Rule> sorted_unique(std::vector<Rule> rules) {
  std::sort(rules.begin(), rules.end());
  // std::unique removes only adjacent duplicates, so the sort must come first.
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  return rules;
}

}  // namespace

void FailureTracker::record(Rule rule, size_t position, const Mark& mark, bool unexpected) {
  size_t recordings = recordings_at(position);
  // If inner rules of this attempt made exactly one recording here, that more specific rule stays.
  // For example, mark.recordings 2 and now 3 means this rule is skipped.
  if (recordings > mark.recordings && recordings - mark.recordings == 1) return;

  if (position == furthest_) {
    // Drops what inner rules recorded since the mark and keeps earlier entries. A mark taken
    // before furthest_ reached this position is {0,0,0}, which clears both lists.
    shrink_to(expected_, mark.expected_size);
    shrink_to(unexpected_, mark.unexpected_size);
  } else if (position > furthest_) {
    expected_.clear();
    unexpected_.clear();
    furthest_ = position;
  } else {
    return;
  }
  (unexpected ? unexpected_ : expected_).push_back(rule);
}

std::vector<Rule> FailureTracker::expected() const {
  return sorted_unique(expected_);
}

std::vector<Rule> FailureTracker::unexpected() const {
  return sorted_unique(unexpected_);
}

}  // namespace kiv::parser::peg
