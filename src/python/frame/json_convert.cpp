// Python <-> JSON value conversions.
#include "frame/json_convert.h"

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/errors.h"
#include "frame/wrapped.h"

namespace kiv::python {
namespace {

using util::Json;

// Sets ValueError and returns false so each depth check can end in one return. A value at depth d
// has d containers around it, so the error fires when more than 128 containers enclose a value. A
// list that contains itself recurses until it reaches that point.
bool raise_too_deep() {
  raise_value_error("Python value nested deeper than " + std::to_string(kMaxConversionDepth) +
                    " levels cannot be converted to JSON");
  return false;
}

// On failure, such as a str holding lone surrogates, PyUnicode_AsUTF8AndSize returns null with the
// Python error already set. Passing the explicit length keeps embedded NUL characters in the JSON
// string.
bool string_to_json(PyObject* value, Json& out) {
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &length);
  if (utf8 == nullptr) return false;
  out = std::string(utf8, static_cast<size_t>(length));
  return true;
}

// Only str keys are accepted; int and other keys are not converted and raise TypeError naming the
// key's short type name.
bool key_text(PyObject* key, std::string& out) {
  if (!PyUnicode_Check(key)) {
    raise_type_error(std::string("dictionary keys must be str, not ") + short_type_name(Py_TYPE(key)));
    return false;
  }
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(key, &length);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<size_t>(length));
  return true;
}

using Converter = bool (*)(PyObject*, size_t, Json&);

// Walks a dict in its own order. Converting a value may run Python code that changes the
// dict, so keys and values are held while they are used and the size is re-checked.
bool dict_to_json(PyObject* dict, size_t depth, Json& out, Converter convert) {
  // Starts from an empty object, because insert_or_assign below needs `out` to hold the object
  // alternative.
  out = Json::object();
  Py_ssize_t initial_size = PyDict_Size(dict);
  Py_ssize_t position = 0;
  // Counts entries that PyDict_Next returns. More entries than the starting size, or fewer at the
  // end, means keys were replaced even when the size is unchanged.
  Py_ssize_t seen = 0;
  PyObject* borrowed_key = nullptr;
  PyObject* borrowed_value = nullptr;
  while (PyDict_Next(dict, &position, &borrowed_key, &borrowed_value)) {
    // The borrowed pointers become owned here. Python code run during a value's conversion cannot
    // then free the key or value still in use.
    PyRef key = PyRef::borrow(borrowed_key);
    PyRef value = PyRef::borrow(borrowed_value);
    if (++seen > initial_size) {
      raise_runtime_error("dictionary keys changed during iteration");
      return false;
    }
    std::string text;
    if (!key_text(key.get(), text)) return false;
    Json converted;
    if (!convert(value.get(), depth + 1, converted)) return false;
    // Checked after the value's conversion, since that is where Python code (an __index__ or
    // __float__ call, for instance) can add or remove entries.
    if (PyDict_Size(dict) != initial_size) {
      raise_runtime_error("dictionary changed size during iteration");
      return false;
    }
    out.get_ref<Json::object_t&>().insert_or_assign(std::move(text), std::move(converted));
  }
  if (seen != initial_size) {
    raise_runtime_error("dictionary keys changed during iteration");
    return false;
  }
  return true;
}

// Elements of a list or tuple by index, re-reading the size each time (a list can shrink
// while its elements are converted).
bool sequence_to_json(PyObject* sequence, size_t depth, Json& out, Converter convert) {
  out = Json::array();
  // The size is re-read on every pass. It is constant for a tuple, but converting a list element
  // can shrink the list, and the loop then stops instead of indexing past the end.
  for (Py_ssize_t index = 0; index < PySequence_Fast_GET_SIZE(sequence); ++index) {
    // Held for the whole conversion, because code that removes the element from the list would
    // otherwise drop its last reference.
    PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(sequence, index));
    Json converted;
    if (!convert(item.get(), depth + 1, converted)) return false;
    out.get_ref<Json::array_t&>().push_back(std::move(converted));
  }
  return true;
}

// Any iterable, in its iteration order.
bool iterable_to_json(PyObject* iterable, size_t depth, Json& out, Converter convert) {
  PyRef iterator = PyRef::steal(PyObject_GetIter(iterable));
  if (!iterator) return false;
  out = Json::array();
  // PyIter_Next returns null both at exhaustion and on error, so the final PyErr_Occurred
  // separates the two.
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    Json converted;
    if (!convert(item.get(), depth + 1, converted)) return false;
    out.get_ref<Json::array_t&>().push_back(std::move(converted));
  }
  return !PyErr_Occurred();
}

bool literal_to_json(PyObject* value, size_t depth, Json& out);

// `matched` is false with a true return when the value is not numeric at all, and the caller then
// tries the other kinds. A false return means a real error is set.
bool literal_number_to_json(PyObject* value, Json& out, bool& matched) {
  matched = true;
  // Integers and anything with __index__ are tried first. If PyNumber_Index fails or the value
  // leaves the signed 64-bit range, the error is cleared and the float path runs, so 2**63 becomes
  // the double 9.223372036854776e18, not an unsigned integer.
  if (PyLong_Check(value) || PyIndex_Check(value)) {
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (index) {
      int overflow = 0;
      long long integer = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (!(integer == -1 && PyErr_Occurred()) && overflow == 0) {
        // Negative values are stored as signed and all others as unsigned, the JSON library's two
        // integer kinds.
        if (integer < 0) {
          out = static_cast<int64_t>(integer);
        } else {
          out = static_cast<uint64_t>(integer);
        }
        return true;
      }
    }
    PyErr_Clear();
  }
  // Objects with __float__ and ints beyond 64 bits land here. A failure, such as TypeError for
  // objects without __float__ or OverflowError for ints too large for a double, is cleared and
  // reported as no match.
  double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    matched = false;
    return true;
  }
  if (!std::isfinite(number)) {
    raise_value_error("Invalid float value (NaN or Infinity)");
    return false;
  }
  out = number;
  return true;
}

bool literal_to_json(PyObject* value, size_t depth, Json& out) {
  if (depth > kMaxConversionDepth) return raise_too_deep();
  if (value == Py_None) {
    out = nullptr;
    return true;
  }
  // Checked before the number path because bool is an int subclass, and True would otherwise
  // become 1.
  if (PyBool_Check(value)) {
    out = value == Py_True;
    return true;
  }
  // str, list, tuple and dict stay off the number path. Every other type, including int and float
  // subclasses, tries it first.
  if (!PyUnicode_Check(value) && !PyList_Check(value) && !PyTuple_Check(value) && !PyDict_Check(value)) {
    bool matched = false;
    if (!literal_number_to_json(value, out, matched)) return false;
    if (matched) return true;
  }
  if (PyUnicode_Check(value)) return string_to_json(value, out);
  if (PyList_Check(value) || PyTuple_Check(value))
    return sequence_to_json(value, depth, out, literal_to_json);
  if (PyDict_Check(value)) return dict_to_json(value, depth, out, literal_to_json);
  // Anything left is named by its repr. If repr raises or cannot be encoded, that error is left in
  // place instead.
  PyRef repr = PyRef::steal(PyObject_Repr(value));
  if (!repr) return false;
  Py_ssize_t length = 0;
  const char* text = PyUnicode_AsUTF8AndSize(repr.get(), &length);
  if (text == nullptr) return false;
  raise_value_error("Cannot convert Python value to JSON: " + std::string(text, static_cast<size_t>(length)));
  return false;
}

// Unlike the literal form, a positive int above the signed range is retried as unsigned: 2**64 - 1
// becomes 18446744073709551615, while 2**64 or anything below -2**63 raises ValueError.
bool general_int_to_json(PyObject* value, Json& out) {
  int overflow = 0;
  long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (integer == -1 && PyErr_Occurred()) return false;
  if (overflow == 0) {
    if (integer < 0) {
      out = static_cast<int64_t>(integer);
    } else {
      out = static_cast<uint64_t>(integer);
    }
    return true;
  }
  if (overflow > 0) {
    unsigned long long unsigned_integer = PyLong_AsUnsignedLongLong(value);
    if (!(unsigned_integer == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      out = static_cast<uint64_t>(unsigned_integer);
      return true;
    }
    PyErr_Clear();
  }
  raise_value_error("int is out of the 64-bit range of JSON integers");
  return false;
}

// 1 when `value` is a collections.abc.Mapping, 0 when not, -1 with an error set.
int is_abc_mapping(PyObject* value) {
  // Looked up once and cached. If the import or attribute lookup fails the static stays null, and
  // the next call tries again.
  static PyObject* mapping_abc = nullptr;  // kept for the life of the process
  if (mapping_abc == nullptr) {
    PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
    if (!module) return -1;
    mapping_abc = PyObject_GetAttrString(module.get(), "Mapping");
    if (mapping_abc == nullptr) return -1;
  }
  return PyObject_IsInstance(value, mapping_abc);
}

bool general_to_json(PyObject* value, size_t depth, Json& out) {
  if (depth > kMaxConversionDepth) return raise_too_deep();
  if (value == Py_None) {
    out = nullptr;
    return true;
  }
  if (PyBool_Check(value)) {
    out = value == Py_True;
    return true;
  }
  // Reached only by non-bool ints, since bool was handled above; int subclasses take the same
  // 64-bit checks.
  if (PyLong_Check(value)) return general_int_to_json(value, out);
  if (PyList_Check(value) || PyTuple_Check(value))
    return sequence_to_json(value, depth, out, general_to_json);
  if (PyDict_Check(value)) return dict_to_json(value, depth, out, general_to_json);
  if (PyUnicode_Check(value)) return string_to_json(value, out);
  // bytes and bytearray are rejected here because they pass the sequence check further down and
  // would otherwise become arrays of small integers.
  if (PyBytes_Check(value) || PyByteArray_Check(value)) {
    raise_type_error(std::string("Unsupported type for JSON conversion: ") + short_type_name(Py_TYPE(value)));
    return false;
  }
  // NaN and infinities become null here, whereas the literal form raises for them.
  if (PyFloat_Check(value)) {
    double number = PyFloat_AS_DOUBLE(value);
    out = std::isfinite(number) ? Json(number) : Json(nullptr);
    return true;
  }
  if (PyAnySet_Check(value)) return iterable_to_json(value, depth, out, general_to_json);
  // A class with __getitem__ fills both the sequence and the mapping slots, so a mapping
  // is recognised by the Mapping ABC before the sequence protocol is tried.
  int is_mapping = is_abc_mapping(value);
  if (is_mapping < 0) return false;
  if (!is_mapping && PySequence_Check(value)) return iterable_to_json(value, depth, out, general_to_json);
  if (is_mapping || PyMapping_Check(value)) {
    // PyMapping_Items gives a new list of items, so mutating the mapping while values convert does
    // not change this loop. Each item must be a 2-tuple whose key follows the same str-only rule
    // as dict keys.
    PyRef items = PyRef::steal(PyMapping_Items(value));
    if (!items) return false;
    out = Json::object();
    for (Py_ssize_t index = 0; index < PyList_GET_SIZE(items.get()); ++index) {
      PyObject* pair = PyList_GET_ITEM(items.get(), index);
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        raise_type_error("mapping items must be (key, value) pairs");
        return false;
      }
      std::string text;
      if (!key_text(PyTuple_GET_ITEM(pair, 0), text)) return false;
      Json converted;
      if (!general_to_json(PyTuple_GET_ITEM(pair, 1), depth + 1, converted)) return false;
      out.get_ref<Json::object_t&>().insert_or_assign(std::move(text), std::move(converted));
    }
    return true;
  }
  raise_type_error(std::string("Unsupported type for JSON conversion: ") + short_type_name(Py_TYPE(value)));
  return false;
}

// One container being filled while JSON is turned into Python objects.
struct PendingContainer {
  // Points into the JSON tree being read, which must outlive the whole conversion.
  const Json* source;
  // The list or dict being filled; each entry owns its own reference.
  PyRef target;
  // Next element index, used only when the source is an array.
  size_t next = 0;
  // Next member, used only when the source is an object.
  Json::const_iterator object_position;
};

// Scalars, or a new empty container (filled by the caller's loop).
PyObject* scalar_or_empty(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      Py_RETURN_NONE;
    case Json::value_t::boolean:
      return PyBool_FromLong(value.get<bool>());
    case Json::value_t::number_integer:
      return PyLong_FromLongLong(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return PyLong_FromUnsignedLongLong(value.get<uint64_t>());
    case Json::value_t::number_float:
      return PyFloat_FromDouble(value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Strict UTF-8 decoding: invalid bytes in a JSON string give null with a UnicodeDecodeError
      // set.
      return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    }
    case Json::value_t::array:
      return PyList_New(0);
    case Json::value_t::object:
      return PyDict_New();
    // Any other JSON kind becomes None.
    default:
      Py_RETURN_NONE;
  }
}

bool is_container(const Json& value) {
  return value.is_array() || value.is_object();
}

}  // namespace

std::optional<util::Json> json_from_python_literal(PyObject* value) {
  Json out;
  // Conversion starts at depth 0; on nullopt the Python error from the failing step stays set.
  if (!literal_to_json(value, 0, out)) return std::nullopt;
  return out;
}

std::optional<util::Json> json_from_python_general(PyObject* value) {
  Json out;
  if (!general_to_json(value, 0, out)) return std::nullopt;
  return out;
}

PyObject* json_to_python(const util::Json& value) {
  PyRef root = PyRef::steal(scalar_or_empty(value));
  // A scalar, or a failed creation, needs no filling and is returned as is.
  if (!root || !is_container(value)) return root.release();
  std::vector<PendingContainer> stack;
  // The stack entry takes its own reference to the root, separate from `root`, which is released
  // to the caller at the end.
  stack.push_back({&value, PyRef::borrow(root.get()), 0, value.cbegin()});
  while (!stack.empty()) {
    // Taken fresh each pass, because the push_back at the end of a pass may reallocate the vector.
    // Each pass adds exactly one child, and a container child is attached while still empty, then
    // pushed, so depth uses heap rather than C stack.
    PendingContainer& top = stack.back();
    const Json& source = *top.source;
    const Json* child = nullptr;
    std::string_view key;
    if (source.is_array()) {
      if (top.next == source.size()) {
        stack.pop_back();
        continue;
      }
      child = &source[top.next++];
    } else {
      if (top.object_position == source.cend()) {
        stack.pop_back();
        continue;
      }
      key = top.object_position.key();
      child = &top.object_position.value();
      ++top.object_position;
    }
    PyRef converted = PyRef::steal(scalar_or_empty(*child));
    // On any failure the partly built tree is freed through `root` and the stack entries'
    // references.
    if (!converted) return nullptr;
    if (source.is_array()) {
      if (PyList_Append(top.target.get(), converted.get()) < 0) return nullptr;
    } else {
      PyRef key_object =
          PyRef::steal(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr));
      if (!key_object || PyDict_SetItem(top.target.get(), key_object.get(), converted.get()) < 0) {
        return nullptr;
      }
    }
    if (is_container(*child)) {
      // The moved reference is the same object already stored in the parent, so the parent sees
      // the children filled in later.
      stack.push_back({child, std::move(converted), 0, child->cbegin()});
    }
  }
  return root.release();
}

}  // namespace kiv::python
