// Running independent pieces of work on several threads.
//
// `parallel_for(count, jobs, body)` calls `body(index)` once for every index below
// `count`, on up to `jobs` threads: the calling thread and `jobs - 1` threads started for
// the call (none when one thread suffices). Indexes are handed out in increasing order
// as threads become free, so `body` must only touch what belongs to its index.
//
// Cancellation (util/cancellation.h) keeps working: the calling thread runs its installed
// check as usual, also while it waits for the others to finish; the started threads poll a
// flag that the calling thread raises when its check asks to stop, or when `body` throws.
// Either way every thread stops at its next poll (or next index) and the call ends with
// the calling thread's OperationCancelled, or with the first exception `body` threw.
#pragma once

#include <cstddef>
#include <functional>

namespace kiv::workspace {

void parallel_for(size_t count, size_t jobs, const std::function<void(size_t)>& body);

// The number of processors this process may run on (at least 1): the default number of
// jobs.
size_t available_processors();

}  // namespace kiv::workspace
