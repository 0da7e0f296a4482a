// Objects that travel: pickling and copying of the wrapped classes.
//
// Every class whose value can travel gets four methods from `travel_methods<T>`:
// `__reduce__` (the class's `_from_pickle` and the value's payload, a bytes object in the
// versioned, checksummed binary form of serialization/envelope.h), `__copy__` and
// `__deepcopy__` (a new object holding a copy of the value; values hold no Python objects,
// so both copies are deep) and the class method `_from_pickle(data)`, which reads a
// payload back: ValueError "Invalid pickled {Class}: {reason}" when the data is damaged,
// of another kind or of another format version, TypeError when it is not bytes-like.
//
// `Travel<T>` says how a value is written, read and copied; the primary template uses the
// record codecs of serialization/record_codec.h, and files whose values travel another
// way specialize it. Large values (`Travel<T>::kLarge`) are written, read and copied
// without the GIL.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/args.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/wrapped.h"
#include "serialization/record_codec.h"

namespace kiv::python {

template <class T>
struct Travel {
  static constexpr bool kLarge = false;
  static std::string encode(const T& value) { return serialization::encode(value); }
  static std::expected<T, std::string> decode(std::string_view payload) {
    return serialization::decode<T>(payload);
  }
  static T copy(const T& value) { return value; }
};

namespace travel_detail {

template <class T, class Fn>
decltype(auto) maybe_without_gil(Fn&& fn) {
  if constexpr (Travel<T>::kLarge) {
    return without_gil(std::forward<Fn>(fn));
  } else {
    return std::forward<Fn>(fn)();
  }
}

template <class T>
PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Wrapped<T>* object = as_wrapped<T>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const T& value = object->value;
    std::string payload = maybe_without_gil<T>([&] { return Travel<T>::encode(value); });
    PyRef bytes =
        PyRef::steal(PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size())));
    if (!bytes) return nullptr;
    PyRef restore =
        PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_from_pickle"));
    if (!restore) return nullptr;
    return Py_BuildValue("(O(O))", restore.get(), bytes.get());
  });
}

template <class T>
PyObject* copy(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Wrapped<T>* object = as_wrapped<T>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const T& value = object->value;
    return wrap(maybe_without_gil<T>([&] { return Travel<T>::copy(value); }), Py_TYPE(self));
  });
}

template <class T>
PyObject* deepcopy(PyObject* self, PyObject*) {
  return copy<T>(self, nullptr);
}

template <class T>
PyObject* from_pickle(PyObject* cls, PyObject* data) {
  return guarded([&]() -> PyObject* {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) {
      PyErr_Clear();
      raise_argument_type_error("data", "bytes", data);
      return nullptr;
    }
    struct Release {
      Py_buffer* view;
      ~Release() { PyBuffer_Release(view); }
    } release{&view};
    const std::string_view payload(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
    auto value = maybe_without_gil<T>([&] { return Travel<T>::decode(payload); });
    if (!value) {
      return raise_value_error(std::string("Invalid pickled ") + short_type_name(type) + ": " +
                               value.error());
    }
    return wrap(std::move(*value), type);
  });
}

}  // namespace travel_detail

template <class T>
inline PyMethodDef travel_methods[] = {
    {"__reduce__", travel_detail::reduce<T>, METH_NOARGS, nullptr},
    {"__copy__", travel_detail::copy<T>, METH_NOARGS, nullptr},
    {"__deepcopy__", travel_detail::deepcopy<T>, METH_O, nullptr},
    {"_from_pickle", travel_detail::from_pickle<T>, METH_O | METH_CLASS,
     "_from_pickle(data)\n--\n\nThe object a payload of __reduce__ stands for."},
    {nullptr, nullptr, 0, nullptr},
};

// `own` (a table ending with its sentinel) followed by the travel methods of T, as one
// table that lives as long as the process.
template <class T>
PyMethodDef* with_travel_methods(const PyMethodDef* own) {
  static PyMethodDef* joined = [own] {
    auto* methods = new std::vector<PyMethodDef>();
    for (const PyMethodDef* method = own; method != nullptr && method->ml_name != nullptr; ++method) {
      methods->push_back(*method);
    }
    for (const PyMethodDef& method : travel_methods<T>) methods->push_back(method);
    return methods->data();
  }();
  return joined;
}

}  // namespace kiv::python
