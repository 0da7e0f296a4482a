// Python classes that wrap one core value each, held by value, behind a borrow flag.
//
// `Wrapped<T>` is the object layout; `WrappedClass<T>::type` is the class made for T
// (one Python class per wrapped core type). `wrap` makes a new object holding a value;
// `unwrap` checks the class of an argument.
#pragma once

#include "frame/borrow.h"
#include "frame/errors.h"
#include "frame/py_ref.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace kiv::python {

// "Unit" for "kiv_dsl.Unit".
inline const char* short_type_name(PyTypeObject* type) {
  const char* dot = std::strrchr(type->tp_name, '.');
  return dot ? dot + 1 : type->tp_name;
}

template <class T>
struct Wrapped {
  PyObject_HEAD
  BorrowFlag borrow;
  T value;
};

template <class T>
struct WrappedClass {
  static inline PyTypeObject* type = nullptr;
};

template <class T>
Wrapped<T>* as_wrapped(PyObject* object) {
  return reinterpret_cast<Wrapped<T>*>(object);
}

// A new object of `type` (WrappedClass<T>::type by default) holding `value`.
template <class T>
PyObject* wrap(T value, PyTypeObject* type = WrappedClass<T>::type) {
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) return nullptr;
  Wrapped<T>* wrapped = as_wrapped<T>(object);
  new (&wrapped->borrow) BorrowFlag();
  new (&wrapped->value) T(std::move(value));
  return object;
}

template <class T>
void wrapped_dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  as_wrapped<T>(object)->value.~T();
  type->tp_free(object);
  Py_DECREF(type);  // heap types are owned by their instances
}

template <class T>
bool is_wrapped(PyObject* object) {
  return WrappedClass<T>::type != nullptr && PyObject_TypeCheck(object, WrappedClass<T>::type);
}

// The wrapped object when `object` is of T's class; otherwise TypeError
// "argument '{name}': expected {class}, got {type}" and nullptr.
template <class T>
Wrapped<T>* unwrap_argument(PyObject* object, const char* name) {
  if (!is_wrapped<T>(object)) {
    const char* expected = WrappedClass<T>::type ? short_type_name(WrappedClass<T>::type) : "object";
    raise_type_error(std::string("argument '") + name + "': expected " + expected + ", got " +
                     short_type_name(Py_TYPE(object)));
    return nullptr;
  }
  return as_wrapped<T>(object);
}

}  // namespace kiv::python
