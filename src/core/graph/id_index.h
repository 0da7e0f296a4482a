// The index from concept id to position in a collection, with the ids stored inline
// (probing_table.h). Lookups by id are the most frequent operation of insertion checks
// and policy evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "graph/concept_id.h"
#include "graph/probing_table.h"

namespace kiv::graph {

class IdIndex {
 public:
  size_t size() const { return table_.size(); }

  std::optional<size_t> find(const ConceptId& id) const {
    const Slot* slot = find_slot(id);
    return slot ? std::optional<size_t>(slot->position) : std::nullopt;
  }

  bool contains(const ConceptId& id) const { return find_slot(id) != nullptr; }

  void reserve(size_t count) { table_.reserve(count); }

  // Adds an id that is not present. If memory runs out, the index is unchanged.
  void insert(const ConceptId& id, size_t position) { table_.insert(Slot{id, position}); }

  // Removes a present id.
  void erase(const ConceptId& id) { table_.erase(find_slot(id)); }

 private:
  static constexpr size_t kEmpty = SIZE_MAX;

  struct Slot {
    ConceptId id;
    size_t position = kEmpty;
    bool empty() const { return position == kEmpty; }
    uint64_t hash() const { return ConceptIdHash{}(id); }
  };

  const Slot* find_slot(const ConceptId& id) const {
    return table_.find(ConceptIdHash{}(id), [&](const Slot& slot) { return slot.id == id; });
  }

  ProbingTable<Slot> table_;
};

}  // namespace kiv::graph
