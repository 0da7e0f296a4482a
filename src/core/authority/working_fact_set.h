// The working fact set of one evaluation: an ordered list of facts with lookups by path.
//
// Until derivation no two entries share a path (`put` replaces in place); derived facts
// are appended with `append` and may repeat a path. Small sets (the usual case) are
// searched directly; past kIndexedSize entries a path index keeps lookups constant-time
// however many facts a caller sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "authority/request_records.h"
#include "authority/text_hash.h"

namespace kiv::authority {

class WorkingFactSet {
 public:
  static constexpr size_t kIndexedSize = 32;

  // Replaces the first entry with the fact's path, keeping its place, or appends.
  void put(FactEnvelope fact);
  // Appends even when the path is already present.
  void append(FactEnvelope fact);
  // Room for `count` entries without regrowing the list.
  void reserve(size_t count) { entries_.reserve(count); }

  // The first entry with this path, or null.
  const FactEnvelope* first(std::string_view path) const;
  // The first entry with this path that `accept` takes, or null.
  template <class Accept>
  const FactEnvelope* first_accepted(std::string_view path, Accept&& accept) const {
    for (size_t index = first_index(path); index != kEnd; index = next_index(index, path)) {
      if (accept(entries_[index])) return &entries_[index];
    }
    return nullptr;
  }

  const std::vector<FactEnvelope>& entries() const { return entries_; }
  // The entries, for a caller that is done with the set.
  std::vector<FactEnvelope> take_entries() && { return std::move(entries_); }
  size_t size() const { return entries_.size(); }

 private:
  static constexpr size_t kEnd = static_cast<size_t>(-1);
  struct Chain {
    size_t first = kEnd;
    size_t last = kEnd;
  };

  bool indexed() const { return !chains_.empty(); }
  size_t first_index(std::string_view path) const;
  size_t next_index(size_t index, std::string_view path) const;
  void index_entry(size_t index);

  std::vector<FactEnvelope> entries_;
  // Only once the set is indexed: the next entry with the same path (or kEnd), and the
  // chain of each path.
  std::vector<size_t> next_;
  std::unordered_map<std::string, Chain, TextHash, std::equal_to<>> chains_;
};

}  // namespace kiv::authority
