// The bounded, locked store of decision traces.
#include "authority/trace_store.h"

#include <new>

namespace kiv::authority {

// The zero-limit check needs no lock because the limits never change after construction. The size
// is read before the pointer is moved away. If push_back throws bad_alloc, neither the list nor
// the byte count has changed.
std::expected<void, std::string> TraceStore::append(std::shared_ptr<const std::string> trace_json) {
  if (limits_.max_traces == 0) return std::unexpected(std::string("Trace store keeps no traces"));
  const size_t size = trace_json->size();
  std::lock_guard lock(mutex_);
  try {
    traces_.push_back(std::move(trace_json));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Out of memory"));
  }
  bytes_ += size;
  // Drops the oldest traces while over the count limit, or over the byte limit with more than one
  // left. For example, with max_bytes 100, traces of 60 and then 50 bytes total 110, so the
  // 60-byte trace goes and 50 remain.
  while (traces_.size() > limits_.max_traces || (traces_.size() > 1 && bytes_ > limits_.max_bytes)) {
    bytes_ -= traces_.front()->size();
    traces_.pop_front();
  }
  return {};
}

size_t TraceStore::size() const {
  std::lock_guard lock(mutex_);
  return traces_.size();
}

size_t TraceStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<std::shared_ptr<const std::string>> TraceStore::traces() const {
  std::lock_guard lock(mutex_);
  // Copies the shared pointers under the lock, so the caller keeps a snapshot that later appends
  // and trims do not change.
  return {traces_.begin(), traces_.end()};
}

}  // namespace kiv::authority
