// Stopping long operations on request.
//
// A caller that may want to stop a long operation (the Python boundary, on Ctrl-C)
// installs a `CancellationScope` with a check function for the duration of the call. The
// core polls `poll_cancellation()` in every loop whose length grows with its input; every
// `kStepsBetweenChecks` polls on a thread, the innermost scope's check runs, and when it
// asks to stop the poll throws `OperationCancelled`.
//
// Cancellation is the one condition the core reports by unwinding rather than by an error
// value: it can arise at any depth of any operation, and an operation it interrupts has
// only built new values, which the unwinding frees. Polls therefore sit only where the
// operation has changed nothing its caller holds (building a new graph, reading a graph,
// writing text), never between the steps of a change to an existing value.
#pragma once

#include <cstdint>

namespace kiv::util {

// Thrown by a poll whose check asked to stop; not a std::exception, so that nothing that
// handles failures generically swallows it.
struct OperationCancelled {};

// Returns true when the operation should stop. Runs on the thread that polls.
using CancellationCheck = bool (*)(void* context);

inline constexpr uint32_t kStepsBetweenChecks = 1024;

// Installs `check` for the current thread until the scope ends; scopes nest. A null
// `check` makes the work inside the scope uninterruptible.
class CancellationScope {
 public:
  CancellationScope(CancellationCheck check, void* context);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  CancellationCheck previous_check_;
  void* previous_context_;
};

// Runs the installed check now (if any) and restarts the step count; throws
// OperationCancelled when it asks to stop. For loops that keep their own count.
void check_cancellation();

namespace cancellation_detail {
extern thread_local uint32_t steps_left;
}  // namespace cancellation_detail

// One step of a long loop; `steps` counts a step that did that many steps' work.
inline void poll_cancellation(uint32_t steps = 1) {
  if (cancellation_detail::steps_left > steps) {
    cancellation_detail::steps_left -= steps;
  } else {
    check_cancellation();
  }
}

// A step count kept by the loop itself (in a hot loop, cheaper than the thread's count).
class CancellationCounter {
 public:
  void step() {
    if (--left_ == 0) {
      left_ = kStepsBetweenChecks;
      check_cancellation();
    }
  }

 private:
  uint32_t left_ = kStepsBetweenChecks;
};

}  // namespace kiv::util
