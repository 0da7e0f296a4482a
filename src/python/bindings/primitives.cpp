// The named primitive classes: Entity, Role, Resource and Instance, which Python code
// builds and hands to a Graph, and Mapping and Projection, which cannot be built from
// Python and are read back from a graph (Graph.mappings, Graph.projections).
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "bindings/primitive_access.h"
#include "bindings/record_dicts.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "graph/primitives/entity.h"
#include "graph/primitives/instance.h"
#include "graph/primitives/mapping.h"
#include "graph/primitives/projection.h"
#include "graph/primitives/resource.h"
#include "graph/primitives/role.h"
#include "graph/units/unit_registry.h"
#include "util/debug_string.h"

namespace kiv::python {
namespace {

using namespace primitive_access;
using graph::Entity;
using graph::Instance;
using graph::Mapping;
using graph::Projection;
using graph::Resource;
using graph::Role;

// ---- Entity and Role: (name, namespace=None) ----

template <class T>
PyObject* named_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Shared constructor for Entity and Role. T::make receives the name and a resolved namespace.
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name", "namespace"};
    // Unlike the other constructors, this signature is not static, because its name comes from the
    // runtime type and so differs between Entity and Role. With one required argument out of two,
    // only "name" must be given.
    const Signature signature{short_type_name(type), kNames, 1};
    PyObject* values[2];
    std::string_view name;
    // namespace_or_default turns an empty optional into graph::kDefaultNamespace. Because
    // namespace_property reports that namespace as None, passing the default namespace's name
    // explicitly also reads back as None.
    std::optional<std::string_view> namespace_name;
    if (!parse_arguments(signature, args, kwargs, values) || !extract_str(values[0], "name", name) ||
        !extract_optional_str(values[1], "namespace", namespace_name)) {
      return nullptr;
    }
    // The made value is wrapped as an object of the type being constructed.
    return wrap(T::make(std::string(name), namespace_or_default(namespace_name)), type);
  });
}

// Shared getter table for Entity and Role. "id" is the UUID's text form, and "namespace" is None
// for the default namespace. Each getter reads under a read borrow through read_value.
template <class T>
PyGetSetDef named_getters[] = {
    {"id", id_property<T, &T::id>, nullptr, nullptr, nullptr},
    {"name", text_property<T, &T::name>, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<T>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The namespace goes through util::debug_quoted, while the id and name are placed between literal
// single quotes.
std::string entity_text(const Entity& entity) {
  return fmt::format("Entity(id='{}', name='{}', namespace={})", entity.id.to_string(), entity.name,
                     util::debug_quoted(entity.namespace_name));
}

// Unlike Mapping and Projection, Entity has a Py_tp_new slot, so Entity(...) can be called. Its
// methods are get_attribute and set_attribute plus the travel methods.
PyType_Slot entity_slots[] = {
    {Py_tp_doc, const_cast<char*>("Entity(name, namespace=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(named_new<Entity>)},
    {Py_tp_getset, named_getters<Entity>},
    {Py_tp_methods, with_travel_methods<Entity>(attribute_methods<Entity>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Entity, entity_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Entity>)},
    {0, nullptr},
};

// The flags omit Py_TPFLAGS_DISALLOW_INSTANTIATION, which lets Python build instances through
// named_new.
PyType_Spec entity_spec = {"kiv_dsl.Entity", sizeof(Wrapped<Entity>), 0, Py_TPFLAGS_DEFAULT, entity_slots};

// Same layout as entity_text, with the class name Role.
std::string role_text(const Role& role) {
  return fmt::format("Role(id='{}', name='{}', namespace={})", role.id.to_string(), role.name,
                     util::debug_quoted(role.namespace_name));
}

// Built like entity_slots, with every entry specialised for Role.
PyType_Slot role_slots[] = {
    {Py_tp_doc, const_cast<char*>("Role(name, namespace=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(named_new<Role>)},
    {Py_tp_getset, named_getters<Role>},
    {Py_tp_methods, with_travel_methods<Role>(attribute_methods<Role>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Role, role_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Role>)},
    {0, nullptr},
};

// Role can also be built from Python through named_new<Role>.
PyType_Spec role_spec = {"kiv_dsl.Role", sizeof(Wrapped<Role>), 0, Py_TPFLAGS_DEFAULT, role_slots};

// ---- Resource ----

PyObject* resource_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name", "unit", "namespace"};
    // Two of the three arguments are required: name and unit. The namespace is optional.
    static constexpr Signature kSignature{"Resource", kNames, 2};
    PyObject* values[3];
    std::string_view name, symbol;
    std::optional<std::string_view> namespace_name;
    if (!parse_arguments(kSignature, args, kwargs, values) || !extract_str(values[0], "name", name) ||
        !extract_str(values[1], "unit", symbol) ||
        !extract_optional_str(values[2], "namespace", namespace_name)) {
      return nullptr;
    }
    // The unit symbol is resolved through the global UnitRegistry's read accessor, and the
    // lambda's result is handed back as `unit`.
    auto unit = graph::UnitRegistry::global().read(
        [&](const graph::UnitTable& table) { return table.unit_from_symbol(symbol); });
    // An unknown symbol raises RuntimeError carrying the registry's message, and no Resource is
    // built.
    if (!unit) return raise_runtime_error(unit.error().message);
    // The resolved unit is moved into the Resource, so the stored unit comes from the registry
    // rather than from the argument text.
    return wrap(Resource::make(std::string(name), std::move(*unit), namespace_or_default(namespace_name)),
                type);
  });
}

// Returns the symbol of the stored unit.
PyObject* resource_unit(PyObject* self, void*) {
  return read_value<Resource>(self,
                              [](const Resource& resource) { return to_python_str(resource.unit.symbol); });
}

// The repr adds the unit symbol between the name and the namespace.
std::string resource_text(const Resource& resource) {
  return fmt::format("Resource(id='{}', name='{}', unit='{}', namespace={})", resource.id.to_string(),
                     resource.name, resource.unit.symbol, util::debug_quoted(resource.namespace_name));
}

// Resource has the named getters plus "unit", and none of them has a setter.
PyGetSetDef resource_getters[] = {
    {"id", id_property<Resource, &Resource::id>, nullptr, nullptr, nullptr},
    {"name", text_property<Resource, &Resource::name>, nullptr, nullptr, nullptr},
    {"unit", resource_unit, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<Resource>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Constructed through resource_new. Like Entity, it carries the attribute methods and the travel
// methods.
PyType_Slot resource_slots[] = {
    {Py_tp_doc, const_cast<char*>("Resource(name, unit, namespace=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(resource_new)},
    {Py_tp_getset, resource_getters},
    {Py_tp_methods, with_travel_methods<Resource>(attribute_methods<Resource>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Resource, resource_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Resource>)},
    {0, nullptr},
};

// Can be instantiated from Python.
PyType_Spec resource_spec = {"kiv_dsl.Resource", sizeof(Wrapped<Resource>), 0, Py_TPFLAGS_DEFAULT,
                             resource_slots};

// ---- Instance ----

PyMethodDef instance_methods[] = {
    {"get_field", fastcall_function(get_json_entry<Instance, &Instance::fields, FieldNames>),
     METH_FASTCALL | METH_KEYWORDS, "get_field($self, key)\n--\n\n"},
    {"set_field", fastcall_function(set_json_entry<Instance, &Instance::fields, FieldNames>),
     METH_FASTCALL | METH_KEYWORDS, "set_field($self, key, value)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The entity_type argument is a plain string rather than an Entity object, and it is stored as
// given.
PyObject* instance_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name", "entity_type", "namespace"};
    // name and entity_type are required. namespace is optional and resolved through
    // namespace_or_default.
    static constexpr Signature kSignature{"Instance", kNames, 2};
    PyObject* values[3];
    std::string_view name, entity_type;
    std::optional<std::string_view> namespace_name;
    if (!parse_arguments(kSignature, args, kwargs, values) || !extract_str(values[0], "name", name) ||
        !extract_str(values[1], "entity_type", entity_type) ||
        !extract_optional_str(values[2], "namespace", namespace_name)) {
      return nullptr;
    }
    return wrap(
        Instance::make(std::string(name), std::string(entity_type), namespace_or_default(namespace_name)),
        type);
  });
}

// The repr puts entity_type between the name and the namespace.
std::string instance_text(const Instance& instance) {
  return fmt::format("Instance(id='{}', name='{}', entity_type='{}', namespace={})", instance.id.to_string(),
                     instance.name, instance.entity_type, util::debug_quoted(instance.namespace_name));
}

// Besides the usual id, name and namespace, Instance exposes entity_type as text.
PyGetSetDef instance_getters[] = {
    {"id", id_property<Instance, &Instance::id>, nullptr, nullptr, nullptr},
    {"name", text_property<Instance, &Instance::name>, nullptr, nullptr, nullptr},
    {"entity_type", text_property<Instance, &Instance::entity_type>, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<Instance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Instance's methods are get_field and set_field over Instance::fields instead of the attribute
// methods, plus the travel methods.
PyType_Slot instance_slots[] = {
    {Py_tp_doc, const_cast<char*>("Instance(name, entity_type, namespace=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(instance_new)},
    {Py_tp_getset, instance_getters},
    {Py_tp_methods, with_travel_methods<Instance>(instance_methods)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Instance, instance_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Instance>)},
    {0, nullptr},
};

// Can be instantiated from Python through instance_new.
PyType_Spec instance_spec = {"kiv_dsl.Instance", sizeof(Wrapped<Instance>), 0, Py_TPFLAGS_DEFAULT,
                             instance_slots};

// ---- Mapping and Projection: no constructor ----

// The fields of a rule or override as a new dict.
PyObject* fields_dict(const graph::AttributeMap& fields) {
  // The whole map is converted to Json and then to Python, which gives a new dict. Editing it does
  // not reach the graph.
  return json_to_python(util::Json(fields));
}

// {"primitive_type", "primitive_name", "target_type", "fields"}.
PyObject* mapping_rule_dict(const graph::MappingRule& rule) {
  // Because || short-circuits, the remaining values are not built after the first failure.
  // Returning nullptr lets PyRef drop the partly filled dict.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !record_dicts::put(dict.get(), "primitive_type", to_python_str(rule.primitive_type)) ||
      !record_dicts::put(dict.get(), "primitive_name", to_python_str(rule.primitive_name)) ||
      !record_dicts::put(dict.get(), "target_type", to_python_str(rule.target_type)) ||
      !record_dicts::put(dict.get(), "fields", fields_dict(rule.fields))) {
    return nullptr;
  }
  // On success, ownership of the dict passes to the caller.
  return dict.release();
}

// {"primitive_type", "primitive_name", "fields"}.
PyObject* projection_override_dict(const graph::ProjectionOverride& entry) {
  // Same pattern as mapping_rule_dict, without a target_type key.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !record_dicts::put(dict.get(), "primitive_type", to_python_str(entry.primitive_type)) ||
      !record_dicts::put(dict.get(), "primitive_name", to_python_str(entry.primitive_name)) ||
      !record_dicts::put(dict.get(), "fields", fields_dict(entry.fields))) {
    return nullptr;
  }
  // On success, ownership of the dict passes to the caller.
  return dict.release();
}

// Builds the list under a read borrow, one new dict per rule, in the order of mapping.rules.
PyObject* mapping_rules(PyObject* self, void*) {
  return read_value<Mapping>(
      self, [](const Mapping& mapping) { return record_dicts::list_of(mapping.rules, mapping_rule_dict); });
}

// Builds the overrides list the same way, one new dict per entry of projection.overrides.
PyObject* projection_overrides(PyObject* self, void*) {
  return read_value<Projection>(self, [](const Projection& projection) {
    return record_dicts::list_of(projection.overrides, projection_override_dict);
  });
}

// Read-only getters. "rules" returns new dicts on every access.
PyGetSetDef mapping_getters[] = {
    {"id", id_property<Mapping, &Mapping::id>, nullptr, nullptr, nullptr},
    {"name", text_property<Mapping, &Mapping::name>, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<Mapping>, nullptr, nullptr, nullptr},
    {"target_format", target_format_property<Mapping>, nullptr, nullptr, nullptr},
    {"rules", mapping_rules, nullptr,
     "The rules in declaration order, as new dicts: primitive_type, primitive_name, target_type and "
     "fields (a dict)",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Read-only getters, like mapping_getters, with "overrides" in place of "rules".
PyGetSetDef projection_getters[] = {
    {"id", id_property<Projection, &Projection::id>, nullptr, nullptr, nullptr},
    {"name", text_property<Projection, &Projection::name>, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<Projection>, nullptr, nullptr, nullptr},
    {"target_format", target_format_property<Projection>, nullptr, nullptr, nullptr},
    {"overrides", projection_overrides, nullptr,
     "The overrides in declaration order, as new dicts: primitive_type, primitive_name and fields (a dict)",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The repr shows only the name and the target format name, not the id or the rules.
std::string mapping_text(const Mapping& mapping) {
  return fmt::format("Mapping(name='{}', target_format='{}')", mapping.name,
                     graph::target_format_name(mapping.target_format));
}

// Like mapping_text, the repr leaves out the id and the overrides.
std::string projection_text(const Projection& projection) {
  return fmt::format("Projection(name='{}', target_format='{}')", projection.name,
                     graph::target_format_name(projection.target_format));
}

// No Py_tp_new slot, so Python can only get Mapping objects from a graph.
PyType_Slot mapping_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_getset, mapping_getters},
    {Py_tp_methods, travel_methods<Mapping>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Mapping, mapping_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Mapping>)},
    {0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION makes calling Mapping() from Python fail.
PyType_Spec mapping_spec = {"kiv_dsl.Mapping", sizeof(Wrapped<Mapping>), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, mapping_slots};

// Same shape as mapping_slots, for Projection.
PyType_Slot projection_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_getset, projection_getters},
    {Py_tp_methods, travel_methods<Projection>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Projection, projection_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Projection>)},
    {0, nullptr},
};

// Python cannot instantiate Projection either.
PyType_Spec projection_spec = {"kiv_dsl.Projection", sizeof(Wrapped<Projection>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, projection_slots};

}  // namespace

// Each create function builds its class from the matching spec and records the type in
// WrappedClass<T>::type through create_wrapped_class.
PyObject* create_entity_class(PyObject* module) {
  return create_wrapped_class<Entity>(module, entity_spec);
}
// Builds the Resource class from resource_spec.
PyObject* create_resource_class(PyObject* module) {
  return create_wrapped_class<Resource>(module, resource_spec);
}
// Builds the Instance class from instance_spec.
PyObject* create_instance_class(PyObject* module) {
  return create_wrapped_class<Instance>(module, instance_spec);
}
// Builds the Mapping class from mapping_spec.
PyObject* create_mapping_class(PyObject* module) {
  return create_wrapped_class<Mapping>(module, mapping_spec);
}
// Builds the Projection class from projection_spec.
PyObject* create_projection_class(PyObject* module) {
  return create_wrapped_class<Projection>(module, projection_spec);
}
// Builds the Role class from role_spec.
PyObject* create_role_class(PyObject* module) {
  return create_wrapped_class<Role>(module, role_spec);
}

}  // namespace kiv::python
