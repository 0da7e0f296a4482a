// Borrow guards.
#include "frame/borrow.h"

#include "frame/errors.h"

namespace kiv::python {

ReadBorrow::ReadBorrow(BorrowFlag& flag) : flag_(&flag) {
  if (!flag.try_read()) {
    flag_ = nullptr;
    raise_runtime_error("Already mutably borrowed");
  }
}

WriteBorrow::WriteBorrow(BorrowFlag& flag) : flag_(&flag) {
  if (!flag.try_write()) {
    flag_ = nullptr;
    raise_runtime_error("Already borrowed");
  }
}

}  // namespace kiv::python
