// The storage of one kind of graph primitive: records in insertion order with a hash
// index by id (id_index.h). Records live in a deque, so a pointer or reference to a
// stored record stays valid while more records are added (nothing is ever removed from
// a graph, and a copy of a graph has its own records).
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

#include "graph/concept_id.h"
#include "graph/id_index.h"

namespace kiv::graph {

template <class T>
class OrderedCollection {
 public:
  using const_iterator = typename std::deque<T>::const_iterator;

  bool contains(const ConceptId& id) const { return positions_.contains(id); }

  const T* find(const ConceptId& id) const {
    std::optional<size_t> position = positions_.find(id);
    return position ? &values_[*position] : nullptr;
  }

  T* find_mutable(const ConceptId& id) {
    std::optional<size_t> position = positions_.find(id);
    return position ? &values_[*position] : nullptr;
  }

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const T& operator[](size_t position) const { return values_[position]; }
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }

  // Room in the index for `count` records in all.
  void reserve(size_t count) { positions_.reserve(count); }

  // Appends a record whose id the caller has checked to be new and returns its position.
  // If memory runs out part-way, the collection is left as it was.
  size_t append(T value) {
    size_t position = values_.size();
    ConceptId id = value.id;
    values_.push_back(std::move(value));
    try {
      positions_.insert(id, position);
    } catch (...) {
      values_.pop_back();
      throw;
    }
    return position;
  }

  // Undoes the last append: the way back when a later step of an insertion fails.
  void remove_last() {
    positions_.erase(values_.back().id);
    values_.pop_back();
  }

 private:
  std::deque<T> values_;
  IdIndex positions_;
};

}  // namespace kiv::graph
