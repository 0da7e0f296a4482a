// Releasing the GIL around core work, and the signal check made meanwhile.
#include "frame/gil.h"

#include <atomic>

namespace kiv::python {
namespace {

constexpr auto kSignalCheckInterval = std::chrono::milliseconds(50);

// Whether this thread has released the GIL through a GilRelease.
thread_local bool gil_released = false;

// threading.main_thread().ident, or 0 before it is known.
std::atomic<unsigned long> main_thread_ident{0};

unsigned long find_main_thread_ident() {
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  PyRef main_thread =
      threading ? PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : PyRef();
  PyRef ident = main_thread ? PyRef::steal(PyObject_GetAttrString(main_thread.get(), "ident")) : PyRef();
  unsigned long value = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
  if (PyErr_Occurred()) {
    PyErr_Clear();
    value = 0;
  }
  return value;
}

}  // namespace

bool is_main_thread() {
  unsigned long ident = main_thread_ident.load(std::memory_order_relaxed);
  if (ident == 0) {
    // Python code may run (and other threads with it); they find the same answer.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    ident = find_main_thread_ident();
    PyErr_Restore(type, value, traceback);
    if (ident == 0) return false;
    main_thread_ident.store(ident, std::memory_order_relaxed);
  }
  return PyThread_get_thread_ident() == ident;
}

GilRelease::GilRelease() {
  if (gil_released) return;
  main_thread_ = is_main_thread();
  next_check_ = std::chrono::steady_clock::now() + kSignalCheckInterval;
  gil_released = true;
  thread_state_ = PyEval_SaveThread();
}

GilRelease::~GilRelease() noexcept(false) {
  if (thread_state_ == nullptr) return;
  gil_released = false;
  PyEval_RestoreThread(thread_state_);
}

bool GilRelease::signal_check(void* release) {
  auto* self = static_cast<GilRelease*>(release);
  if (!self->main_thread_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < self->next_check_) return false;
  PyEval_RestoreThread(self->thread_state_);
  const bool raised = PyErr_CheckSignals() != 0;
  self->thread_state_ = PyEval_SaveThread();
  self->next_check_ = std::chrono::steady_clock::now() + kSignalCheckInterval;
  return raised;
}

}  // namespace kiv::python
