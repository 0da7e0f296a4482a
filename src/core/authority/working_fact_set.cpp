// The working fact set's list, direct search and path index.
#include "authority/working_fact_set.h"

namespace kiv::authority {

// Once indexed, lookup goes through the path map, where the transparent hash allows searching by
// string_view without building a string. Below the threshold, the set scans the list from the
// start.
size_t WorkingFactSet::first_index(std::string_view path) const {
  if (indexed()) {
    auto found = chains_.find(path);
    return found == chains_.end() ? kEnd : found->second.first;
  }
  for (size_t index = 0; index < entries_.size(); ++index) {
    if (entries_[index].path == path) return index;
  }
  return kEnd;
}

size_t WorkingFactSet::next_index(size_t index, std::string_view path) const {
  // In indexed mode `path` is unused: next_ already links each entry to the next one with the same
  // path.
  if (indexed()) return next_[index];
  for (size_t next = index + 1; next < entries_.size(); ++next) {
    if (entries_[next].path == path) return next;
  }
  return kEnd;
}

// A new path starts a chain; a known path links its previous last entry to this one. next_ must
// grow in step with entries_, so entries have to be indexed in ascending order.
void WorkingFactSet::index_entry(size_t index) {
  auto [chain, inserted] = chains_.try_emplace(entries_[index].path);
  if (inserted) {
    chain->second.first = index;
  } else {
    next_[chain->second.last] = index;
  }
  chain->second.last = index;
  next_.push_back(kEnd);
}

// Replacing keeps the entry's position and its path. The index, if present, therefore needs no
// update.
void WorkingFactSet::put(FactEnvelope fact) {
  if (const size_t index = first_index(fact.path); index != kEnd) {
    entries_[index] = std::move(fact);
    return;
  }
  append(std::move(fact));
}

void WorkingFactSet::append(FactEnvelope fact) {
  entries_.push_back(std::move(fact));
  if (indexed()) {
    index_entry(entries_.size() - 1);
  } else if (entries_.size() > kIndexedSize) {
    next_.reserve(entries_.size());
    for (size_t index = 0; index < entries_.size(); ++index) index_entry(index);
  }
}

const FactEnvelope* WorkingFactSet::first(std::string_view path) const {
  const size_t index = first_index(path);
  return index == kEnd ? nullptr : &entries_[index];
}

}  // namespace kiv::authority
