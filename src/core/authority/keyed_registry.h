// An insertion-ordered map from text keys to records: iteration follows first
// insertion, and inserting an existing key replaces the record where it stands.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "authority/text_hash.h"

namespace kiv::authority {

template <class Record>
class KeyedRegistry {
 public:
  struct Entry {
    std::string key;
    Record record;
  };

  void insert(std::string key, Record record) {
    if (auto found = positions_.find(key); found != positions_.end()) {
      entries_[found->second].record = std::move(record);
      return;
    }
    positions_.emplace(key, entries_.size());
    entries_.push_back(Entry{std::move(key), std::move(record)});
  }

  const Record* find(std::string_view key) const {
    auto found = positions_.find(key);
    return found == positions_.end() ? nullptr : &entries_[found->second].record;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> positions_;
};

}  // namespace kiv::authority
