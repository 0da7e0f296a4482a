// The enumeration-class factory.
#include "frame/enum_class.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/classes.h"
#include "frame/errors.h"

namespace kiv::python {
namespace {

// Instance layout: the object header followed by the member's ordinal, which every slot below
// reads.
struct EnumObject {
  PyObject_HEAD size_t ordinal;
};

// Per-class data found by the type object. member_names and members are both indexed by ordinal
// and hold one entry per member.
struct EnumClassInfo {
  std::string name;
  std::vector<std::string> member_names;
  std::vector<PyObject*> members;  // owned; the classes live as long as the process
};

// Keyed by the class object. Classes are made once per process, so entries never go.
std::unordered_map<PyTypeObject*, EnumClassInfo>& enum_classes() {
  // Allocated once and never deleted, so slot functions can still look classes up until exit.
  static auto* classes = new std::unordered_map<PyTypeObject*, EnumClassInfo>();
  return *classes;
}

const EnumClassInfo* info_of(PyTypeObject* type) {
  auto found = enum_classes().find(type);
  return found == enum_classes().end() ? nullptr : &found->second;
}

// No type check here: every caller passes self, or an object it has already found to have self's
// type.
size_t ordinal_of(PyObject* object) {
  return reinterpret_cast<EnumObject*>(object)->ordinal;
}

PyObject* enum_repr(PyObject* self) {
  const EnumClassInfo* info = info_of(Py_TYPE(self));
  // Fallback for a type missing from the registry.
  if (info == nullptr) return PyUnicode_FromString("<enum member>");
  std::string text = info->name + "." + info->member_names[ordinal_of(self)];
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* enum_int(PyObject* self) {
  return PyLong_FromSize_t(ordinal_of(self));
}

// The hash equals the ordinal, so a member hashes like the int it compares equal to: member 2 and
// the int 2 hit the same dict key.
Py_hash_t enum_hash(PyObject* self) {
  return static_cast<Py_hash_t>(ordinal_of(self));
}

PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
  // Ordering comparisons are left to Python, which raises TypeError when both sides decline.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = false;
  if (Py_TYPE(other) == Py_TYPE(self)) {
    equal = ordinal_of(self) == ordinal_of(other);
  } else if (PyLong_Check(other)) {
    int overflow = 0;
    // An int beyond long long sets `overflow` and returns -1 without an error, so it compares
    // unequal. Negative ints never match either: ordinal 3 equals 3 but not -3 or 2**70.
    long long value = PyLong_AsLongLongAndOverflow(other, &overflow);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    equal = overflow == 0 && value >= 0 && static_cast<unsigned long long>(value) == ordinal_of(self);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  // For Py_NE the comparison with false inverts `equal`.
  return PyBool_FromLong((op == Py_EQ) == equal);
}

// getattr(Class, "Member"): pickling refers to the member by name, and copying (which goes
// through the same reduction) gives the member itself.
PyObject* enum_reduce(PyObject* self, PyObject*) {
  const EnumClassInfo* info = info_of(Py_TYPE(self));
  if (info == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot pickle an unknown enumeration member");
    return nullptr;
  }
  PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
  PyRef getattr = builtins ? PyRef::steal(PyObject_GetAttrString(builtins.get(), "getattr")) : PyRef();
  if (!getattr) return nullptr;
  const std::string& name = info->member_names[ordinal_of(self)];
  // The result has the form (getattr, (Class, "Member")). Unpickling and copying call it and get
  // the registered member back.
  return Py_BuildValue("(O(Os#))", getattr.get(), reinterpret_cast<PyObject*>(Py_TYPE(self)), name.data(),
                       static_cast<Py_ssize_t>(name.size()));
}

PyMethodDef enum_methods[] = {
    {"__reduce__", enum_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Instances of a heap type hold a reference to their type, which is released after the memory is
// freed.
void enum_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace

PyTypeObject* create_enum_class(PyObject* module, const EnumClassDefinition& definition) {
  PyType_Slot slots[] = {
      {Py_tp_repr, reinterpret_cast<void*>(enum_repr)},
      {Py_tp_hash, reinterpret_cast<void*>(enum_hash)},
      {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare)},
      {Py_nb_int, reinterpret_cast<void*>(enum_int)},
      {Py_tp_dealloc, reinterpret_cast<void*>(enum_dealloc)},
      {Py_tp_methods, enum_methods},
      {definition.doc ? Py_tp_doc : 0, const_cast<char*>(definition.doc)},
      {0, nullptr},
  };
  // Slot 6 is the doc entry. Without a doc it becomes the terminator, so the array ends before it.
  if (definition.doc == nullptr) slots[6] = {0, nullptr};
  // Instantiation from Python is disallowed, so members only come from the loop below.
  PyType_Spec type_spec = {definition.qualified_name, sizeof(EnumObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  PyTypeObject* type = create_class(module, type_spec);
  if (type == nullptr) return nullptr;

  const char* dot = std::strrchr(definition.qualified_name, '.');
  // The repr uses the bare class name, e.g. "kiv_dsl.UnaryOp" gives "UnaryOp".
  EnumClassInfo info{dot ? dot + 1 : definition.qualified_name, {}, {}};
  for (size_t ordinal = 0; ordinal < definition.members.size(); ++ordinal) {
    PyObject* member = type->tp_alloc(type, 0);
    if (member == nullptr) {
      // Nothing is registered yet, so releasing the members made so far and the class undoes
      // everything.
      for (PyObject* made : info.members) Py_DECREF(made);
      Py_DECREF(type);
      return nullptr;
    }
    reinterpret_cast<EnumObject*>(member)->ordinal = ordinal;
    info.member_names.emplace_back(definition.members[ordinal]);
    info.members.push_back(member);
  }
  // A copy is kept because `info` is moved into the registry.
  const std::vector<PyObject*> members = info.members;
  enum_classes().insert_or_assign(type, std::move(info));
  for (size_t ordinal = 0; ordinal < members.size(); ++ordinal) {
    const std::string name(definition.members[ordinal]);
    // Each member becomes a class attribute under its name. The attribute takes its own reference,
    // and the registry keeps the one from tp_alloc.
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name.c_str(), members[ordinal]) < 0) {
      Py_DECREF(type);
      return nullptr;
    }
  }
  return type;
}

PyObject* enum_member(PyTypeObject* type, size_t ordinal) {
  const EnumClassInfo* info = info_of(type);
  if (info == nullptr || ordinal >= info->members.size()) {
    raise_internal_error("enumeration member out of range");
    return nullptr;
  }
  PyObject* member = info->members[ordinal];
  // The registry keeps its reference, and the caller gets a new one.
  Py_INCREF(member);
  return member;
}

std::optional<size_t> enum_ordinal(PyObject* object, PyTypeObject* type) {
  // An exact type match is enough because the class lacks Py_TPFLAGS_BASETYPE and so has no
  // subclasses.
  if (Py_TYPE(object) != type) return std::nullopt;
  return ordinal_of(object);
}

}  // namespace kiv::python
