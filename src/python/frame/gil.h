// Core work without the GIL.
//
// `without_gil(fn)` releases the GIL, runs `fn` and takes the GIL back (also when `fn`
// throws), so other Python threads run while the core works. `fn` must not touch Python
// objects: it works on arguments already converted (views into str arguments stay valid,
// since the call keeps them alive and str is immutable) and returns core values that the
// caller converts once the GIL is back.
//
// The call stays interruptible: while `fn` runs, the core's cancellation polls
// (util/cancellation.h) take the GIL back briefly to run the interpreter's signal handlers,
// at most every 50 ms and only on the main thread (the only one Python delivers signals
// to), and a handler that raises (KeyboardInterrupt on Ctrl-C) ends the call with that
// exception through `guarded` (frame/errors.h). Threads other than the main one never take
// the GIL while `fn` runs. The lock order of frame/borrow.h applies.
#pragma once

#include "frame/py_ref.h"

#include <chrono>
#include <utility>

#include "util/cancellation.h"

namespace kiv::python {

// Whether the calling thread is the interpreter's main thread. Needs the GIL.
bool is_main_thread();

class GilRelease {
 public:
  GilRelease();
  // Takes the GIL back. May end the thread as the interpreter does when it finalizes (a
  // forced unwind), hence not noexcept.
  ~GilRelease() noexcept(false);
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

  // Whether this guard released the GIL (false when it was released already).
  bool released() const { return thread_state_ != nullptr; }

  // The cancellation check installed while the GIL is released.
  static bool signal_check(void* release);

 private:
  PyThreadState* thread_state_ = nullptr;
  bool main_thread_ = false;
  std::chrono::steady_clock::time_point next_check_;
};

template <class Fn>
decltype(auto) without_gil(Fn&& fn) {
  GilRelease release;
  if (!release.released()) return std::forward<Fn>(fn)();
  util::CancellationScope interruptible(GilRelease::signal_check, &release);
  return std::forward<Fn>(fn)();
}

}  // namespace kiv::python
