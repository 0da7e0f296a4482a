// The borrow guard of every wrapped object: any number of readers at once, or one
// writer. A conflicting access (typically a re-entrant call from Python code that a
// method invoked) is refused with RuntimeError and leaves the object untouched.
#pragma once

#include "frame/py_ref.h"

namespace kiv::python {

class BorrowFlag {
 public:
  bool try_read() {
    if (state_ < 0) return false;
    ++state_;
    return true;
  }
  void end_read() { --state_; }
  bool try_write() {
    if (state_ != 0) return false;
    state_ = -1;
    return true;
  }
  void end_write() { state_ = 0; }

 private:
  int state_ = 0;  // > 0: readers; -1: one writer
};

// Shared access for the guard's lifetime. Check `ok()`; when false the Python error
// "Already mutably borrowed" is set.
class ReadBorrow {
 public:
  explicit ReadBorrow(BorrowFlag& flag);
  ~ReadBorrow() {
    if (flag_) flag_->end_read();
  }
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;
  bool ok() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

// Exclusive access for the guard's lifetime. When `ok()` is false the Python error
// "Already borrowed" is set.
class WriteBorrow {
 public:
  explicit WriteBorrow(BorrowFlag& flag);
  ~WriteBorrow() {
    if (flag_) flag_->end_write();
  }
  WriteBorrow(const WriteBorrow&) = delete;
  WriteBorrow& operator=(const WriteBorrow&) = delete;
  bool ok() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

}  // namespace kiv::python
