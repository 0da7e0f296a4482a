// The environment's store of decision traces: every successful evaluation appends its
// trace, as the compact JSON text callers receive, under the store's lock.
//
// Nothing reads the store back, so an unbounded list would only grow until the host runs
// out of memory. The store therefore keeps the most recent traces within two limits,
// by default 1024 traces and 64 MiB of trace text, dropping the oldest first. The newest
// trace is always kept, even alone above the byte limit, so appends succeed whatever the
// traffic. A store whose trace limit is zero can keep nothing, and every append to it
// fails; that and memory exhaustion are the only failures.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::authority {

struct TraceStoreLimits {
  size_t max_traces = 1024;
  size_t max_bytes = size_t{64} << 20;
};

class TraceStore {
 public:
  explicit TraceStore(TraceStoreLimits limits = {}) : limits_(limits) {}

  // Keeps `trace_json` as the newest entry. On failure the store is unchanged and the
  // error says why.
  std::expected<void, std::string> append(std::shared_ptr<const std::string> trace_json);

  size_t size() const;
  size_t bytes() const;
  // The kept traces, oldest first.
  std::vector<std::shared_ptr<const std::string>> traces() const;

 private:
  TraceStoreLimits limits_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const std::string>> traces_;
  size_t bytes_ = 0;
};

}  // namespace kiv::authority
