// Object locks: a lock-free fast path on the object's state, a list of the locks the
// current thread holds (to tell re-entry from contention), and waiting without the GIL
// on a condition variable shared by a stripe of objects.
#include "frame/borrow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/errors.h"
#include "frame/gil.h"

namespace kiv::python {
namespace {

enum class Hold : uint8_t { Read, Write, Claim };

struct Held {
  const BorrowFlag* flag;
  Hold hold;
};

// The locks and claims of this thread, most recent last.
thread_local std::vector<Held> held_here;

Held* find_held(const BorrowFlag& flag) {
  for (auto it = held_here.rbegin(); it != held_here.rend(); ++it) {
    if (it->flag == &flag) return &*it;
  }
  return nullptr;
}

void forget(const BorrowFlag& flag, Hold hold) {
  for (auto it = held_here.rbegin(); it != held_here.rend(); ++it) {
    if (it->flag == &flag && it->hold == hold) {
      held_here.erase(std::next(it).base());
      return;
    }
  }
}

// Waiting threads sleep on the condition variable of their object's stripe.
struct WaitStripe {
  std::mutex mutex;
  std::condition_variable changed;
};

constexpr size_t kStripes = 64;

WaitStripe& stripe_of(const BorrowFlag& flag) {
  static WaitStripe* stripes = new WaitStripe[kStripes];  // never freed: used until exit
  return stripes[(reinterpret_cast<uintptr_t>(&flag) >> 4) % kStripes];
}

void wake_waiters(BorrowFlag& flag) {
  WaitStripe& stripe = stripe_of(flag);
  { std::lock_guard lock(stripe.mutex); }  // a waiter between its check and its sleep has slept
  stripe.changed.notify_all();
}

// Readers give way to waiting writers unless this thread holds a lock already.
bool try_read(BorrowFlag& flag, bool give_way) {
  int32_t state = flag.state.load();
  while (state >= 0) {
    if (give_way && flag.waiting_writers.load() > 0) return false;
    if (flag.state.compare_exchange_weak(state, state + 1)) return true;
  }
  return false;
}

bool try_write(BorrowFlag& flag) {
  int32_t expected = 0;
  return flag.state.compare_exchange_strong(expected, -1);
}

constexpr auto kSignalCheckInterval = std::chrono::milliseconds(50);

// Takes the lock for this thread, waiting without the GIL while another thread has it.
// False with the Python error set when a signal handler raised during the wait.
bool acquire(BorrowFlag& flag, bool write) {
  const bool give_way = held_here.empty();
  auto try_take = [&] { return write ? try_write(flag) : try_read(flag, give_way); };
  if (try_take()) return true;

  const bool check_signals = is_main_thread();
  WaitStripe& stripe = stripe_of(flag);
  PyThreadState* thread_state = PyEval_SaveThread();
  std::unique_lock lock(stripe.mutex);
  flag.waiting.fetch_add(1);
  if (write) flag.waiting_writers.fetch_add(1);
  auto next_check = std::chrono::steady_clock::now() + kSignalCheckInterval;
  bool taken = false;
  bool interrupted = false;
  while (!(taken = try_take())) {
    stripe.changed.wait_until(lock, next_check);
    const auto now = std::chrono::steady_clock::now();
    if (now < next_check) continue;
    next_check = now + kSignalCheckInterval;
    if (!check_signals) continue;
    lock.unlock();
    PyEval_RestoreThread(thread_state);
    interrupted = PyErr_CheckSignals() != 0;
    thread_state = PyEval_SaveThread();
    lock.lock();
    if (interrupted) break;
  }
  if (write) flag.waiting_writers.fetch_sub(1);
  flag.waiting.fetch_sub(1);
  lock.unlock();
  if (!taken && write) wake_waiters(flag);  // readers that gave way to this writer
  PyEval_RestoreThread(thread_state);
  return taken;
}

void release_read(BorrowFlag& flag) {
  if (flag.state.fetch_sub(1) == 1 && flag.waiting.load() > 0) wake_waiters(flag);
}

void release_write(BorrowFlag& flag) {
  flag.state.store(0);
  if (flag.waiting.load() > 0) wake_waiters(flag);
}

}  // namespace

ReadBorrow::ReadBorrow(BorrowFlag& flag) : flag_(nullptr) {
  if (const Held* held = find_held(flag)) {
    if (held->hold != Hold::Read) {
      raise_runtime_error("Already mutably borrowed");
      return;
    }
    flag.state.fetch_add(1);  // this thread reads it already, so no writer can hold it
  } else if (!acquire(flag, false)) {
    return;
  }
  held_here.push_back(Held{&flag, Hold::Read});
  flag_ = &flag;
}

ReadBorrow::~ReadBorrow() {
  if (flag_ == nullptr) return;
  forget(*flag_, Hold::Read);
  release_read(*flag_);
}

WriteBorrow::WriteBorrow(BorrowFlag& flag) : flag_(nullptr) {
  if (find_held(flag) != nullptr) {
    raise_runtime_error("Already borrowed");
    return;
  }
  if (!acquire(flag, true)) return;
  held_here.push_back(Held{&flag, Hold::Write});
  flag_ = &flag;
}

WriteBorrow::~WriteBorrow() {
  if (flag_ == nullptr) return;
  forget(*flag_, Hold::Write);
  release_write(*flag_);
}

WriteClaim::WriteClaim(BorrowFlag& flag) : flag_(nullptr) {
  if (find_held(flag) != nullptr) {
    raise_runtime_error("Already borrowed");
    return;
  }
  held_here.push_back(Held{&flag, Hold::Claim});
  flag_ = &flag;
}

bool WriteClaim::lock() {
  if (locked_) return true;
  if (!acquire(*flag_, true)) return false;
  locked_ = true;
  return true;
}

WriteClaim::~WriteClaim() {
  if (flag_ == nullptr) return;
  forget(*flag_, Hold::Claim);
  if (locked_) release_write(*flag_);
}

}  // namespace kiv::python
