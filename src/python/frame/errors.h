// Turning failures into Python exceptions.
//
// Core errors are values; bindings raise them with `raise_value_error` and friends, which
// set the exception and return nullptr so a binding can `return raise_...(...)`.
// `guarded` wraps a binding body: any C++ exception that still escapes (a bug, or memory
// exhaustion) becomes a BaseException, never a crash and never an exception crossing
// into CPython. It also makes the body interruptible: while it runs, the core's
// cancellation polls run the interpreter's signal handlers, and a handler that raises
// (KeyboardInterrupt on Ctrl-C) ends the call with that exception. The forced unwind by
// which the interpreter ends a thread that takes the GIL while it finalizes passes through.
#pragma once

#include "frame/py_ref.h"
#include "util/cancellation.h"

#include <cxxabi.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace kiv::python {

PyObject* raise(PyObject* exception_type, std::string_view message);
inline PyObject* raise_value_error(std::string_view message) {
  return raise(PyExc_ValueError, message);
}
inline PyObject* raise_type_error(std::string_view message) {
  return raise(PyExc_TypeError, message);
}
inline PyObject* raise_key_error(std::string_view message) {
  return raise(PyExc_KeyError, message);
}
inline PyObject* raise_runtime_error(std::string_view message) {
  return raise(PyExc_RuntimeError, message);
}
inline PyObject* raise_overflow_error(std::string_view message) {
  return raise(PyExc_OverflowError, message);
}

// Raises BaseException "kiv_dsl internal error: {what}".
void raise_internal_error(std::string_view what);

// The cancellation check of calls from Python: runs pending signal handlers; true when
// one raised.
bool python_signal_raised(void* unused);
// After a cancelled call: keeps the handler's exception (or reports its absence).
void finish_cancelled_call();

template <class Result, class Fn>
Result guarded(Result on_error, Fn&& body) {
  try {
    util::CancellationScope interruptible(python_signal_raised, nullptr);
    return body();
  } catch (const util::OperationCancelled&) {
    finish_cancelled_call();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_internal_error(error.what());
  } catch (...) {
    raise_internal_error("unknown failure");
  }
  return on_error;
}

// For functions returning PyObject*: nullptr on failure.
template <class Fn>
PyObject* guarded(Fn&& body) {
  return guarded<PyObject*>(nullptr, std::forward<Fn>(body));
}

}  // namespace kiv::python
