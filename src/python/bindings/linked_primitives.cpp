// The primitive classes that link other concepts by id: Flow (a resource moving
// between two entities), ResourceInstance (a resource held by an entity) and Relation
// (a predicate between two roles). Identifier arguments are checked in argument order.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "bindings/primitive_access.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "graph/primitives/flow.h"
#include "graph/primitives/relation.h"
#include "graph/primitives/resource_instance.h"
#include "util/debug_string.h"
#include "util/decimal.h"

namespace kiv::python {
namespace {

using namespace primitive_access;
using graph::ConceptId;
using graph::Flow;
using graph::Relation;
using graph::ResourceInstance;

// ---- Flow ----

PyObject* flow_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"resource_id", "from_id", "to_id", "quantity"};
    // Four names and four required: tp_new passes a tuple and a dict, and every Flow argument must
    // be given.
    static constexpr Signature kSignature{"Flow", kNames, 4};
    PyObject* values[4];
    std::string_view resource_text, from_text, to_text;
    double quantity_value = 0;
    // Every argument's type is checked before any id is parsed, so a non-str to_id is reported
    // ahead of a malformed resource_id.
    if (!parse_arguments(kSignature, args, kwargs, values) ||
        !extract_str(values[0], "resource_id", resource_text) ||
        !extract_str(values[1], "from_id", from_text) || !extract_str(values[2], "to_id", to_text) ||
        !extract_double(values[3], "quantity", quantity_value)) {
      return nullptr;
    }
    // Ids are parsed in argument order and the first malformed one raises, naming its own
    // argument.
    auto resource_id = parse_id_argument(resource_text, "resource_id");
    if (!resource_id) return nullptr;
    auto from_id = parse_id_argument(from_text, "from_id");
    if (!from_id) return nullptr;
    auto to_id = parse_id_argument(to_text, "to_id");
    if (!to_id) return nullptr;
    // The float becomes a Decimal; when from_double yields no value, ValueError "Invalid quantity
    // value" is raised and no Flow is made.
    auto quantity = util::Decimal::from_double(quantity_value);
    if (!quantity) return raise_value_error("Invalid quantity value");
    // type is the class tp_new was called for, so the new object gets that class.
    return wrap(Flow::make(*resource_id, *from_id, *to_id, *quantity), type);
  });
}

// The getter turns the stored Decimal back into a float with to_double, while the repr prints the
// Decimal's own text, so the two may differ in the last digits.
PyObject* flow_quantity(PyObject* self, void*) {
  return read_value<Flow>(self,
                          [](const Flow& flow) { return PyFloat_FromDouble(flow.quantity.to_double()); });
}

// Ids are single-quoted and quantity is left unquoted as Decimal text.
std::string flow_text(const Flow& flow) {
  return fmt::format("Flow(id='{}', resource_id='{}', from_id='{}', to_id='{}', quantity={})",
                     flow.id.to_string(), flow.resource_id.to_string(), flow.from_id.to_string(),
                     flow.to_id.to_string(), flow.quantity.to_string());
}

// No getter has a setter, so assigning any of these attributes fails; namespace comes from
// namespace_property.
PyGetSetDef flow_getters[] = {
    {"id", id_property<Flow, &Flow::id>, nullptr, nullptr, nullptr},
    {"resource_id", id_property<Flow, &Flow::resource_id>, nullptr, nullptr, nullptr},
    {"from_id", id_property<Flow, &Flow::from_id>, nullptr, nullptr, nullptr},
    {"to_id", id_property<Flow, &Flow::to_id>, nullptr, nullptr, nullptr},
    {"quantity", flow_quantity, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<Flow>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The method table joins Flow's travel methods with its attribute methods.
PyType_Slot flow_slots[] = {
    {Py_tp_doc, const_cast<char*>("Flow(resource_id, from_id, to_id, quantity)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(flow_new)},
    {Py_tp_getset, flow_getters},
    {Py_tp_methods, with_travel_methods<Flow>(attribute_methods<Flow>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Flow, flow_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Flow>)},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is absent, so Python code cannot subclass Flow.
PyType_Spec flow_spec = {"kiv_dsl.Flow", sizeof(Wrapped<Flow>), 0, Py_TPFLAGS_DEFAULT, flow_slots};

// ---- ResourceInstance ----

PyObject* resource_instance_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"resource_id", "entity_id", "namespace"};
    // Three names but two required: namespace may be left out, in which case the default namespace
    // is used.
    static constexpr Signature kSignature{"ResourceInstance", kNames, 2};
    PyObject* values[3];
    std::string_view resource_text, entity_text;
    std::optional<std::string_view> namespace_name;
    if (!parse_arguments(kSignature, args, kwargs, values) ||
        !extract_str(values[0], "resource_id", resource_text) ||
        !extract_str(values[1], "entity_id", entity_text) ||
        !extract_optional_str(values[2], "namespace", namespace_name)) {
      return nullptr;
    }
    auto resource_id = parse_id_argument(resource_text, "resource_id");
    if (!resource_id) return nullptr;
    auto entity_id = parse_id_argument(entity_text, "entity_id");
    if (!entity_id) return nullptr;
    // namespace_or_default puts in the default namespace when no namespace was given.
    return wrap(ResourceInstance::make(*resource_id, *entity_id, namespace_or_default(namespace_name)), type);
  });
}

// debug_quoted writes the namespace's quoted form, while ids are placed between plain single
// quotes.
std::string resource_instance_text(const ResourceInstance& instance) {
  return fmt::format("ResourceInstance(id='{}', resource_id='{}', entity_id='{}', namespace={})",
                     instance.id.to_string(), instance.resource_id.to_string(),
                     instance.entity_id.to_string(), util::debug_quoted(instance.namespace_name));
}

// Read-only getters; namespace comes from namespace_property, as for Flow.
PyGetSetDef resource_instance_getters[] = {
    {"id", id_property<ResourceInstance, &ResourceInstance::id>, nullptr, nullptr, nullptr},
    {"resource_id", id_property<ResourceInstance, &ResourceInstance::resource_id>, nullptr, nullptr, nullptr},
    {"entity_id", id_property<ResourceInstance, &ResourceInstance::entity_id>, nullptr, nullptr, nullptr},
    {"namespace", namespace_property<ResourceInstance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The same method makeup as Flow: travel methods joined with attribute methods.
PyType_Slot resource_instance_slots[] = {
    {Py_tp_doc, const_cast<char*>("ResourceInstance(resource_id, entity_id, namespace=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(resource_instance_new)},
    {Py_tp_getset, resource_instance_getters},
    {Py_tp_methods, with_travel_methods<ResourceInstance>(attribute_methods<ResourceInstance>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<ResourceInstance, resource_instance_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<ResourceInstance>)},
    {0, nullptr},
};

PyType_Spec resource_instance_spec = {"kiv_dsl.ResourceInstance", sizeof(Wrapped<ResourceInstance>), 0,
                                      Py_TPFLAGS_DEFAULT, resource_instance_slots};

// ---- Relation ----

PyObject* relation_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name",           "subject_role_id", "predicate",
                                             "object_role_id", "namespace",       "via_flow_id"};
    // Six names with four required, so namespace and via_flow_id may be left out.
    static constexpr Signature kSignature{"Relation", kNames, 4};
    PyObject* values[6];
    std::string_view name, subject_text, predicate, object_text;
    std::optional<std::string_view> namespace_name, via_flow_text;
    if (!parse_arguments(kSignature, args, kwargs, values) || !extract_str(values[0], "name", name) ||
        !extract_str(values[1], "subject_role_id", subject_text) ||
        !extract_str(values[2], "predicate", predicate) ||
        !extract_str(values[3], "object_role_id", object_text) ||
        !extract_optional_str(values[4], "namespace", namespace_name) ||
        !extract_optional_str(values[5], "via_flow_id", via_flow_text)) {
      return nullptr;
    }
    // name and predicate stay text; only the role ids are parsed here, subject before object, and
    // the first bad one raises.
    auto subject_role_id = parse_id_argument(subject_text, "subject_role_id");
    if (!subject_role_id) return nullptr;
    auto object_role_id = parse_id_argument(object_text, "object_role_id");
    if (!object_role_id) return nullptr;
    std::optional<ConceptId> via_flow_id;
    // via_flow_id is parsed only when given, so leaving it out makes a relation with no flow.
    if (via_flow_text) {
      via_flow_id = parse_id_argument(*via_flow_text, "via_flow_id");
      if (!via_flow_id) return nullptr;
    }
    // Relation::make takes its values in a different order from the arguments: name, namespace,
    // subject, predicate, object, then flow.
    return wrap(Relation::make(std::string(name), namespace_or_default(namespace_name), *subject_role_id,
                               std::string(predicate), *object_role_id, via_flow_id),
                type);
  });
}

// Returns None for a relation with no flow, otherwise the flow id's text.
PyObject* relation_via_flow_id(PyObject* self, void*) {
  return read_value<Relation>(self, [](const Relation& relation) -> PyObject* {
    if (!relation.via_flow_id) Py_RETURN_NONE;
    return to_python_str(relation.via_flow_id->to_string());
  });
}

// A missing flow is written as the text None in place of an id.
std::string relation_text(const Relation& relation) {
  return fmt::format(
      "Relation(id='{}', name='{}', namespace='{}', predicate='{}', subject='{}', object='{}', "
      "via_flow_id='{}')",
      relation.id.to_string(), relation.name, relation.namespace_name, relation.predicate,
      relation.subject_role_id.to_string(), relation.object_role_id.to_string(),
      relation.via_flow_id ? relation.via_flow_id->to_string() : "None");
}

// name and namespace are read with text_property, whereas Flow and ResourceInstance read namespace
// with namespace_property.
PyGetSetDef relation_getters[] = {
    {"id", id_property<Relation, &Relation::id>, nullptr, nullptr, nullptr},
    {"name", text_property<Relation, &Relation::name>, nullptr, nullptr, nullptr},
    {"namespace", text_property<Relation, &Relation::namespace_name>, nullptr, nullptr, nullptr},
    {"subject_role_id", id_property<Relation, &Relation::subject_role_id>, nullptr, nullptr, nullptr},
    {"predicate", text_property<Relation, &Relation::predicate>, nullptr, nullptr, nullptr},
    {"object_role_id", id_property<Relation, &Relation::object_role_id>, nullptr, nullptr, nullptr},
    {"via_flow_id", relation_via_flow_id, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Relation's method table is travel_methods alone, with no attribute methods joined to it.
PyType_Slot relation_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         "Relation(name, subject_role_id, predicate, object_role_id, namespace=None, via_flow_id=None)"
         "\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(relation_new)},
    {Py_tp_getset, relation_getters},
    {Py_tp_methods, travel_methods<Relation>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Relation, relation_text>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Relation>)},
    {0, nullptr},
};

PyType_Spec relation_spec = {"kiv_dsl.Relation", sizeof(Wrapped<Relation>), 0, Py_TPFLAGS_DEFAULT,
                             relation_slots};

}  // namespace

// Each creator builds its class from its spec for the given module through create_wrapped_class,
// keyed by the record type.
PyObject* create_flow_class(PyObject* module) {
  return create_wrapped_class<Flow>(module, flow_spec);
}
PyObject* create_resource_instance_class(PyObject* module) {
  return create_wrapped_class<ResourceInstance>(module, resource_instance_spec);
}
PyObject* create_relation_class(PyObject* module) {
  return create_wrapped_class<Relation>(module, relation_spec);
}

}  // namespace kiv::python
