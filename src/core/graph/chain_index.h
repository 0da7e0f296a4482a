// A secondary index over the positions of an insertion-ordered collection: for each key
// it chains the positions that carry the key, in insertion order. It answers "the first
// record named N" in constant time and walks "every flow from entity E" without scanning
// the whole collection, which keeps evaluation over large graphs linear.
//
// The keys themselves are not stored: a slot keeps the key's hash and the first and
// last positions of its chain, and the caller says whether the record at a position has
// the key it looks for (`has_key(position)`). An index therefore stays valid when its
// graph is copied, and costs no string copies.
//
// Every position of the collection is appended exactly once, in increasing order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/probing_table.h"

namespace kiv::graph {

class ChainIndex {
 public:
  static constexpr size_t kEnd = SIZE_MAX;

  // The first position with the key, or kEnd.
  template <class HasKey>
  size_t first(uint64_t hash, HasKey&& has_key) const {
    const Chain* chain = heads_.find(hash, [&](const Chain& candidate) { return has_key(candidate.first); });
    return chain ? chain->first : kEnd;
  }

  // Room for `positions` positions with up to `keys` distinct keys.
  void reserve(size_t positions, size_t keys) {
    next_.reserve(positions);
    heads_.reserve(keys);
  }

  // The next position with the same key as `position`, or kEnd.
  size_t next(size_t position) const { return next_[position]; }

  // Records that `position` (the next position of the collection) has the key. If memory
  // runs out, the index is unchanged.
  template <class HasKey>
  void append(uint64_t hash, size_t position, HasKey&& has_key) {
    next_.push_back(kEnd);
    try {
      Chain* chain = heads_.find(hash, [&](const Chain& candidate) { return has_key(candidate.first); });
      if (chain != nullptr) {
        next_[chain->last] = position;
        chain->last = position;
      } else {
        heads_.insert(Chain{hash, position, position});
      }
    } catch (...) {
      next_.pop_back();
      throw;
    }
  }

  // Undoes the last append, made with this key.
  template <class HasKey>
  void remove_last(uint64_t hash, HasKey&& has_key) {
    size_t position = next_.size() - 1;
    Chain* chain = heads_.find(hash, [&](const Chain& candidate) { return has_key(candidate.first); });
    if (chain->first == position) {
      heads_.erase(chain);
    } else {
      size_t previous = chain->first;
      while (next_[previous] != position) previous = next_[previous];
      next_[previous] = kEnd;
      chain->last = previous;
    }
    next_.pop_back();
  }

 private:
  struct Chain {
    uint64_t key_hash = 0;
    size_t first = kEnd;
    size_t last = kEnd;
    bool empty() const { return first == kEnd; }
    uint64_t hash() const { return key_hash; }
  };

  ProbingTable<Chain> heads_;
  std::vector<size_t> next_;
};

}  // namespace kiv::graph
