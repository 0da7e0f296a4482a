// The lock of every wrapped object: any number of readers at once, or one writer.
//
// Between threads, a call that cannot have the object waits for the call in progress (a
// reader for the writer, a writer for everyone), without holding the GIL while it waits,
// so the holder can run to its end. Within one thread the lock is a borrow flag: a
// conflicting access (typically a re-entrant call from Python code that a method invoked,
// such as a value's conversion calling back into the object) is refused at once with
// RuntimeError "Already borrowed" / "Already mutably borrowed" and leaves the object
// untouched. A thread that already reads an object may read it again.
//
// Lock order. Four kinds of lock meet in a call, always taken in this order:
//
//   1. the GIL;
//   2. object locks: a call takes the locks of its objects one after the other, a graph's
//      before a record's (Graph.add_entity), and waits for each without the GIL;
//   3. the unit registry's reader-writer lock (graph/units/unit_registry.h);
//   4. an authority environment's trace store lock (authority/trace_store.h).
//
// A thread holding an object lock may take the GIL again (to convert a result, or for the
// cancellation check of frame/gil.h); that is safe because no thread waits for an object
// lock while it holds the GIL. The registry and trace store locks are leaves: their
// holders wait for nothing (no cancellation check runs under them), so a thread that
// holds the GIL may take them directly. Objects are never locked while Python code of our
// own making runs, except that a result may be converted (allocating Python objects)
// under a read lock; set_attribute converts its value under a claim (see WriteClaim),
// which refuses re-entry from its own thread without holding other threads back. A thread
// that already holds an object lock is not held back by writers waiting for another
// object, so a reader cannot be caught between a writer and the holder it waits for.
#pragma once

#include "frame/py_ref.h"

#include <atomic>
#include <cstdint>

namespace kiv::python {

class BorrowFlag {
 public:
  BorrowFlag() = default;
  BorrowFlag(const BorrowFlag&) = delete;
  BorrowFlag& operator=(const BorrowFlag&) = delete;

  // The raw state, for the guards of borrow.cpp.
  std::atomic<int32_t> state{0};            // > 0: readers; -1: one writer
  std::atomic<int32_t> waiting{0};          // threads waiting for the state to change
  std::atomic<int32_t> waiting_writers{0};  // of which writers
};

// Shared access for the guard's lifetime. Check `ok()`; when false a Python error is set:
// "Already mutably borrowed" when this thread writes the object, or the exception of a
// signal handler (KeyboardInterrupt) that ran while the call waited.
class ReadBorrow {
 public:
  explicit ReadBorrow(BorrowFlag& flag);
  ~ReadBorrow();
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;
  bool ok() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

// Exclusive access for the guard's lifetime. When `ok()` is false the Python error is set:
// "Already borrowed" when this thread reads or writes the object, or a signal handler's
// exception.
class WriteBorrow {
 public:
  explicit WriteBorrow(BorrowFlag& flag);
  ~WriteBorrow();
  WriteBorrow(const WriteBorrow&) = delete;
  WriteBorrow& operator=(const WriteBorrow&) = delete;
  bool ok() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

// The intent to write, before the lock: for the claim's lifetime this thread's own access
// to the object is refused as during a write ("Already borrowed" / "Already mutably
// borrowed"), while other threads keep their access. `lock()` then takes the write lock,
// waiting for other threads; the claim ends with the guard. For a change whose input is
// made by Python code (a value converted from a Python object): the code runs under the
// claim, and only the change itself holds the lock.
class WriteClaim {
 public:
  explicit WriteClaim(BorrowFlag& flag);
  ~WriteClaim();
  WriteClaim(const WriteClaim&) = delete;
  WriteClaim& operator=(const WriteClaim&) = delete;
  bool ok() const { return flag_ != nullptr; }
  // False with the Python error set when the wait was interrupted by a signal handler.
  bool lock();

 private:
  BorrowFlag* flag_;
  bool locked_ = false;
};

}  // namespace kiv::python
