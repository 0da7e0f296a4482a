// A small pool made per call: a shared index counter, a stop flag, and the calling thread
// waiting for the others while it keeps answering its cancellation check.
#include "workspace/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "util/cancellation.h"

namespace kiv::workspace {
namespace {

struct SharedWork {
  size_t count = 0;
  const std::function<void(size_t)>* body = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = 0;              // started threads that have not finished
  std::exception_ptr first_error;  // of `body`, on any thread
};

bool stop_requested(void* work) {
  return static_cast<SharedWork*>(work)->stop.load(std::memory_order_relaxed);
}

// Takes indexes until none is left or the work stops.
void take_indexes(SharedWork& work) {
  while (!work.stop.load(std::memory_order_relaxed)) {
    const size_t index = work.next.fetch_add(1);
    if (index >= work.count) return;
    (*work.body)(index);
  }
}

void run_started_thread(SharedWork& work) {
  {
    util::CancellationScope stoppable(stop_requested, &work);
    try {
      take_indexes(work);
    } catch (const util::OperationCancelled&) {
      // The calling thread stopped the work.
    } catch (...) {
      std::lock_guard lock(work.mutex);
      if (!work.first_error) work.first_error = std::current_exception();
      work.stop.store(true);
    }
  }
  std::lock_guard lock(work.mutex);
  --work.running;
  work.finished.notify_all();
}

}  // namespace

size_t available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

void parallel_for(size_t count, size_t jobs, const std::function<void(size_t)>& body) {
  const size_t threads = std::min(std::max<size_t>(jobs, 1), count);
  if (threads <= 1) {
    for (size_t index = 0; index < count; ++index) body(index);
    return;
  }
  SharedWork work;
  work.count = count;
  work.body = &body;
  std::vector<std::thread> started;
  started.reserve(threads - 1);
  // Stops and joins the started threads on every way out of this function.
  struct Joiner {
    SharedWork& work;
    std::vector<std::thread>& started;
    ~Joiner() {
      work.stop.store(true);
      for (std::thread& thread : started) thread.join();
    }
  } joiner{work, started};
  for (size_t i = 0; i + 1 < threads; ++i) {
    {
      std::lock_guard lock(work.mutex);
      ++work.running;
    }
    try {
      started.emplace_back(run_started_thread, std::ref(work));
    } catch (...) {
      std::lock_guard lock(work.mutex);
      --work.running;  // fewer threads than asked: the others take its share
      break;
    }
  }
  try {
    take_indexes(work);
  } catch (...) {
    std::lock_guard lock(work.mutex);
    work.stop.store(true);
    throw;
  }
  std::unique_lock lock(work.mutex);
  while (work.running > 0) {
    work.finished.wait_for(lock, std::chrono::milliseconds(10));
    lock.unlock();
    try {
      util::check_cancellation();
    } catch (...) {
      work.stop.store(true);
      throw;
    }
    lock.lock();
  }
  if (work.first_error) std::rethrow_exception(work.first_error);
}

}  // namespace kiv::workspace
