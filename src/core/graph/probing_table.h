// An open-addressing hash table with linear probing, the base of the graph's indexes.
// Slots are stored inline, so a lookup touches one or two cache lines where a node-based
// map chases two or three pointers, and an insertion allocates nothing except when the
// table doubles.
//
// A Slot is default-constructible as an empty slot and provides `bool empty() const` and
// `uint64_t hash() const`. Matching is the caller's business: `find` takes a predicate,
// so a slot may hold positions whose keys live in the indexed collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::graph {

template <class Slot>
class ProbingTable {
 public:
  size_t size() const { return size_; }

  // The slot with this hash that `matches`, or null.
  template <class Matches>
  const Slot* find(uint64_t hash, Matches&& matches) const {
    if (slots_.empty()) return nullptr;
    for (size_t index = home_in(hash, slots_.size());; index = (index + 1) & mask()) {
      const Slot& slot = slots_[index];
      if (slot.empty()) return nullptr;
      if (slot.hash() == hash && matches(slot)) return &slot;
    }
  }

  template <class Matches>
  Slot* find(uint64_t hash, Matches&& matches) {
    return const_cast<Slot*>(static_cast<const ProbingTable&>(*this).find(hash, matches));
  }

  // Makes room for `count` slots in all, so that filling the table up to that many does not
  // grow it again step by step.
  void reserve(size_t count) {
    size_t slot_count = slots_.empty() ? kInitialSlots : slots_.size();
    while (count * 4 > slot_count * 3) slot_count *= 2;
    if (slot_count > slots_.size()) rehash(slot_count);
  }

  // Stores a slot whose key is not present. If memory runs out, the table is unchanged.
  void insert(const Slot& slot) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    place(slots_, slot);
    ++size_;
  }

  // Removes a slot of this table, shifting later members of its probe run back so that
  // every remaining slot stays reachable from its home.
  void erase(const Slot* slot) {
    size_t hole = static_cast<size_t>(slot - slots_.data());
    for (size_t next = (hole + 1) & mask(); !slots_[next].empty(); next = (next + 1) & mask()) {
      size_t home = home_in(slots_[next].hash(), slots_.size());
      // The slot at `next` cannot move into the hole if its home lies cyclically in
      // (hole, next].
      bool home_between = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (home_between) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = Slot();
    --size_;
  }

 private:
  static constexpr size_t kInitialSlots = 16;

  size_t mask() const { return slots_.size() - 1; }

  // Fibonacci hashing: spreads hashes that differ in few bits (ids made by hand).
  static size_t home_in(uint64_t hash, size_t slot_count) {
    return static_cast<size_t>((hash * 0x9e3779b97f4a7c15ULL) >> 20) & (slot_count - 1);
  }

  static void place(std::vector<Slot>& slots, const Slot& slot) {
    size_t index = home_in(slot.hash(), slots.size());
    while (!slots[index].empty()) index = (index + 1) & (slots.size() - 1);
    slots[index] = slot;
  }

  void grow() { rehash(slots_.empty() ? kInitialSlots : slots_.size() * 2); }

  void rehash(size_t slot_count) {
    std::vector<Slot> larger(slot_count);
    for (const Slot& slot : slots_) {
      if (!slot.empty()) place(larger, slot);
    }
    slots_.swap(larger);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace kiv::graph
