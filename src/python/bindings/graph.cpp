// The Graph class: construction, the methods that build and query a graph by hand, and
// the joining of every method group (graph_methods.h) into the class's method table, with
// pickling and copying (travel.h).
//
// Records cross the boundary by copy: adding copies the argument's record into the
// graph, and every getter returns new objects holding copies.
#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "serialization/graph_codec.h"

namespace kiv::python {

// A graph travels in its binary form (serialization/graph_codec.h), exactly; reading it
// registers the units its model declared, as parsing the model does. Graphs can be large,
// so they are written, read and copied without the GIL.
template <>
struct Travel<graph::Graph> {
  static constexpr bool kLarge = true;
  static std::string encode(const graph::Graph& graph) { return serialization::encode(graph); }
  // Units are registered in the global registry only when decoding succeeds, so a failed payload
  // leaves the registry untouched and its error string is passed on unchanged.
  static std::expected<graph::Graph, std::string> decode(std::string_view payload) {
    auto graph = serialization::decode<graph::Graph>(payload);
    if (graph) serialization::register_declared_units(*graph, graph::UnitRegistry::global());
    return graph;
  }
  // A full copy made by Graph's copy constructor; the result shares nothing with the source graph.
  static graph::Graph copy(const graph::Graph& graph) { return graph; }
};

namespace {

using namespace primitive_access;
using graph::ConceptId;
using graph::Graph;
using graph::GraphResult;

// Runs `read` on the graph under a read borrow.
template <class Read>
PyObject* read_graph(PyObject* self, Read&& read) {
  // Takes a read borrow on the wrapped graph for the whole call to `read`. If the borrow is
  // refused, `read` is never called and nullptr is returned.
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    // The cast to const means `read` can only use the graph's const members, in line with holding
    // a read rather than a write borrow.
    return read(static_cast<const Graph&>(object->value));
  });
}

// A new list of new objects holding copies of `records` (records or pointers to them).
template <class Range>
PyObject* list_of_copies(const Range& records) {
  // The list is created at its final length and filled slot by slot. PyRef owns it, so an early
  // return frees the list together with any items already stored.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(std::size(records))));
  if (!list) return nullptr;
  Py_ssize_t index = 0;
  for (const auto& record : records) {
    PyObject* item;
    // Pointer ranges, such as the vector<const Flow*> that flows_from and flows_to return, are
    // dereferenced. Record containers, such as the all_* results, are wrapped directly. Either way
    // wrap copies the record into a new object.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(record)>>) {
      item = wrap(*record);
    } else {
      item = wrap(record);
    }
    // On a failed wrap the partly filled list is dropped through PyRef; slots never set are still
    // NULL, which list deallocation accepts.
    if (item == nullptr) return nullptr;
    // PyList_SET_ITEM steals the reference to `item`, so no decref follows; it is only used on
    // this freshly made list.
    PyList_SET_ITEM(list.get(), index++, item);
  }
  // Ownership of the list passes to the caller.
  return list.release();
}

// Parses an id argument of a getter: ValueError "Invalid UUID: {error}".
std::optional<ConceptId> parse_lookup_id(std::string_view text) {
  // Unlike has_record, a text that is not a UUID is an error here. The ValueError is raised now
  // and nullopt returned, so callers only return nullptr.
  auto id = util::Uuid::parse(text);
  if (!id) {
    raise_value_error("Invalid UUID: " + id.error().message);
    return std::nullopt;
  }
  return *id;
}

// One text argument of a method that reads the graph.
template <class Read>
PyObject* read_with_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const Signature& signature, Read&& read) {
  // The read borrow is taken before the argument is parsed, so the borrow covers both parsing and
  // `read`. The signature takes exactly one text argument, positional or by keyword.
  return read_graph(self, [&](const Graph& graph) -> PyObject* {
    PyObject* values[1];
    std::string_view text;
    if (!parse_arguments(signature, args, nargs, kwnames, values) ||
        !extract_str(values[0], signature.names[0], text)) {
      return nullptr;
    }
    return read(graph, text);
  });
}

// ---- the record kinds with a Python class ----

#define KIV_RECORD_KIND(Kind, Record, singular, plural)                                                   \
  struct Kind {                                                                                           \
    using Type = graph::Record;                                                                           \
    static constexpr const char* kAdd = "add_" #singular;                                                 \
    static constexpr const char* kArgument = #singular;                                                   \
    static constexpr const char* kErrorPrefix = "Add " #singular " error: ";                              \
    static constexpr const char* kGet = "get_" #singular;                                                 \
    static constexpr const char* kHas = "has_" #singular;                                                 \
    static GraphResult add(Graph& graph, Type record) { return graph.add_##singular(std::move(record)); } \
    static const Type* get(const Graph& graph, const ConceptId& id) { return graph.get_##singular(id); }  \
    static bool has(const Graph& graph, const ConceptId& id) { return graph.has_##singular(id); }         \
    static const auto& all(const Graph& graph) { return graph.all_##plural(); }                           \
  };

// Each expansion names the Python methods and the error prefix, and forwards to the Graph members
// built from `singular`. For example, EntityKind has kAdd "add_entity", kErrorPrefix "Add entity
// error: " and add calling graph.add_entity. The role and relation kinds are used only by
// add_record and all_records; the table has no get or has entries for them.
KIV_RECORD_KIND(EntityKind, Entity, entity, entities)
KIV_RECORD_KIND(ResourceKind, Resource, resource, resources)
KIV_RECORD_KIND(FlowKind, Flow, flow, flows)
KIV_RECORD_KIND(InstanceKind, ResourceInstance, instance, instances)
KIV_RECORD_KIND(RoleKind, Role, role, roles)
KIV_RECORD_KIND(RelationKind, Relation, relation, relations)

#undef KIV_RECORD_KIND

template <class Kind>
PyObject* add_record(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Takes the graph's write borrow and then a read borrow on the argument record. Because
  // Kind::add takes its record by value, record->value is copied into the graph and the Python
  // record stays as it was. Returns None, or ValueError with the kind's prefix.
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<Graph>(self);
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    static constexpr const char* kNames[] = {Kind::kArgument};
    static constexpr Signature kSignature{Kind::kAdd, kNames, 1};
    PyObject* values[1];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    Wrapped<typename Kind::Type>* record = unwrap_argument<typename Kind::Type>(values[0], Kind::kArgument);
    if (record == nullptr) return nullptr;
    // Holding the record's read borrow keeps it from being changed while it is copied into the
    // graph.
    ReadBorrow record_borrow(record->borrow);
    if (!record_borrow.ok()) return nullptr;
    GraphResult added = Kind::add(object->value, record->value);
    // For example, a rejected flow raises "Add flow error: " followed by the graph's message.
    if (!added) return raise_value_error(Kind::kErrorPrefix + added.error().message);
    Py_RETURN_NONE;
  });
}

// A text that is not a UUID raises ValueError, a valid id that the graph lacks gives None, and a
// found record gives a new object holding a copy.
template <class Kind>
PyObject* get_record(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* kNames[] = {"id"};
  static constexpr Signature kSignature{Kind::kGet, kNames, 1};
  return read_with_text(self, args, nargs, kwnames, kSignature,
                        [](const Graph& graph, std::string_view text) {
                          std::optional<ConceptId> id = parse_lookup_id(text);
                          // The cast gives every return in the lambda the same type, PyObject*, so
                          // the lambda's return type can be deduced.
                          if (!id) return static_cast<PyObject*>(nullptr);
                          const typename Kind::Type* record = Kind::get(graph, *id);
                          if (record == nullptr) Py_RETURN_NONE;
                          return wrap(*record);
                        });
}

// A text that is not an id names nothing in the graph.
template <class Kind>
PyObject* has_record(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The text is parsed quietly. A parse failure sets no Python error and gives False, just like a
  // valid id that is absent.
  static constexpr const char* kNames[] = {"id"};
  static constexpr Signature kSignature{Kind::kHas, kNames, 1};
  return read_with_text(self, args, nargs, kwnames, kSignature,
                        [](const Graph& graph, std::string_view text) {
                          auto id = util::Uuid::parse(text);
                          return to_python_bool(id && Kind::has(graph, *id));
                        });
}

// The second parameter is the unused argument slot of METH_NOARGS; the result is a list of copies
// of every record of the kind.
template <class Kind>
PyObject* all_records(PyObject* self, PyObject*) {
  return read_graph(self, [](const Graph& graph) { return list_of_copies(Kind::all(graph)); });
}

// One instantiation per Graph count member, chosen at compile time through the member pointer; the
// count becomes a Python int.
template <size_t (Graph::*Count)() const>
PyObject* count_records(PyObject* self, PyObject*) {
  return read_graph(self, [](const Graph& graph) { return PyLong_FromSize_t((graph.*Count)()); });
}

// ---- name and endpoint lookups ----

constexpr char kFindEntity[] = "find_entity_by_name";
// These names are named char arrays rather than literals because they are passed as the Method
// template argument of find_by_name and flows_along, and a string literal cannot be a template
// argument.
constexpr char kFindRole[] = "find_role_by_name";
constexpr char kFindResource[] = "find_resource_by_name";
constexpr char kFlowsFrom[] = "flows_from";
constexpr char kFlowsTo[] = "flows_to";

// Returns the found id as its string form, or None when `Find` finds nothing. A name is never
// parsed, so no ValueError comes from the name itself.
template <std::optional<ConceptId> (Graph::*Find)(std::string_view) const, const char* Method>
PyObject* find_by_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* kNames[] = {"name"};
  static constexpr Signature kSignature{Method, kNames, 1};
  return read_with_text(self, args, nargs, kwnames, kSignature,
                        [](const Graph& graph, std::string_view name) {
                          std::optional<ConceptId> id = (graph.*Find)(name);
                          if (!id) Py_RETURN_NONE;
                          return to_python_str(id->to_string());
                        });
}

// Parses the entity id strictly, as get_record does, then returns a list of copies of the flows
// that `Along` gives for it; an entity with no such flows gives an empty list.
template <std::vector<const graph::Flow*> (Graph::*Along)(const ConceptId&) const, const char* Method>
PyObject* flows_along(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* kNames[] = {"entity_id"};
  static constexpr Signature kSignature{Method, kNames, 1};
  return read_with_text(self, args, nargs, kwnames, kSignature,
                        [](const Graph& graph, std::string_view text) {
                          std::optional<ConceptId> id = parse_lookup_id(text);
                          if (!id) return static_cast<PyObject*>(nullptr);
                          return list_of_copies((graph.*Along)(*id));
                        });
}

// ---- associations and the evaluation mode ----

PyObject* add_association(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // All three arguments are required. Both ids are parsed before the graph is touched, so a bad id
  // raises and leaves the graph unchanged. Every failure, whether from parsing or from the graph,
  // raises ValueError with the same "Add association error: " prefix.
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<Graph>(self);
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    static constexpr const char* kNames[] = {"owner", "owned", "rel_type"};
    static constexpr Signature kSignature{"add_association", kNames, 3};
    PyObject* values[3];
    std::string_view owner_text, owned_text, rel_type;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_str(values[0], "owner", owner_text) || !extract_str(values[1], "owned", owned_text) ||
        !extract_str(values[2], "rel_type", rel_type)) {
      return nullptr;
    }
    static constexpr std::string_view kPrefix = "Add association error: ";
    auto owner = util::Uuid::parse(owner_text);
    if (!owner) return raise_value_error(fmt::format("{}{}", kPrefix, owner.error().message));
    auto owned = util::Uuid::parse(owned_text);
    if (!owned) return raise_value_error(fmt::format("{}{}", kPrefix, owned.error().message));
    GraphResult added = object->value.add_association(*owner, *owned, rel_type);
    if (!added) return raise_value_error(fmt::format("{}{}", kPrefix, added.error().message));
    Py_RETURN_NONE;
  });
}

// The argument is required (one required name), so the mode is always set from the caller's value.
PyObject* set_evaluation_mode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<Graph>(self);
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    static constexpr const char* kNames[] = {"use_three_valued_logic"};
    static constexpr Signature kSignature{"set_evaluation_mode", kNames, 1};
    PyObject* values[1];
    // The initial true is overwritten whenever parsing succeeds; it is never applied on its own.
    bool use_three_valued_logic = true;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_bool(values[0], "use_three_valued_logic", use_three_valued_logic)) {
      return nullptr;
    }
    object->value.set_evaluation_mode(use_three_valued_logic);
    Py_RETURN_NONE;
  });
}

// Reports the mode that set_evaluation_mode last stored, as a Python bool.
PyObject* use_three_valued_logic(PyObject* self, PyObject*) {
  return read_graph(self, [](const Graph& graph) { return to_python_bool(graph.use_three_valued_logic()); });
}

// ---- the class ----

PyObject* graph_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Accepts no arguments at all, through the tuple and dict form of parse_arguments. An empty
  // Graph is wrapped in `type`, the type being constructed.
  return guarded([&]() -> PyObject* {
    static constexpr Signature kSignature{"Graph", {}, 0};
    if (!parse_arguments(kSignature, args, kwargs, {})) return nullptr;
    return wrap(Graph(), type);
  });
}

// Only the entity, resource, flow and instance counts appear; the role, relation and pattern
// counts do not.
PyObject* graph_repr(PyObject* self) {
  return read_graph(self, [](const Graph& graph) {
    return to_python_str(fmt::format("Graph(entities={}, resources={}, flows={}, instances={})",
                                     graph.entity_count(), graph.resource_count(), graph.flow_count(),
                                     graph.instance_count()));
  });
}

// Every keyword-capable method below uses the vectorcall convention, taking an argument array and
// a tuple of keyword names.
constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

// Converts implicitly because PyCFunction has exactly this signature. Passing a function with any
// other signature fails to compile, which checks each METH_NOARGS entry.
PyCFunction as_no_args(PyObject* (*function)(PyObject*, PyObject*)) {
  return function;
}

// This table has no sentinel entry; joined_method_table appends the sentinel after the groups, so
// this table is never handed to CPython directly.
const PyMethodDef kBuildAndQueryMethods[] = {
    {"add_entity", fastcall_function(add_record<EntityKind>), kCall, "add_entity($self, entity)\n--\n\n"},
    {"add_resource", fastcall_function(add_record<ResourceKind>), kCall,
     "add_resource($self, resource)\n--\n\n"},
    {"add_flow", fastcall_function(add_record<FlowKind>), kCall, "add_flow($self, flow)\n--\n\n"},
    {"add_instance", fastcall_function(add_record<InstanceKind>), kCall,
     "add_instance($self, instance)\n--\n\n"},
    {"add_role", fastcall_function(add_record<RoleKind>), kCall, "add_role($self, role)\n--\n\n"},
    {"add_relation", fastcall_function(add_record<RelationKind>), kCall,
     "add_relation($self, relation)\n--\n\n"},
    {"add_association", fastcall_function(add_association), kCall,
     "add_association($self, owner, owned, rel_type)\n--\n\n"},
    {"set_evaluation_mode", fastcall_function(set_evaluation_mode), kCall,
     "set_evaluation_mode($self, use_three_valued_logic)\n--\n\n"
     "Set the evaluation mode for policy evaluation.\n"
     "When `use_three_valued_logic` is True, policies will use three-valued logic (True, False, NULL).\n"
     "When False, policies will use strict boolean logic (True, False)."},
    {"use_three_valued_logic", as_no_args(use_three_valued_logic), METH_NOARGS,
     "use_three_valued_logic($self)\n--\n\n"
     "Get the current evaluation mode.\n"
     "Returns True if three-valued logic is enabled, False otherwise."},
    {"has_entity", fastcall_function(has_record<EntityKind>), kCall, "has_entity($self, id)\n--\n\n"},
    {"has_resource", fastcall_function(has_record<ResourceKind>), kCall, "has_resource($self, id)\n--\n\n"},
    {"has_flow", fastcall_function(has_record<FlowKind>), kCall, "has_flow($self, id)\n--\n\n"},
    {"has_instance", fastcall_function(has_record<InstanceKind>), kCall, "has_instance($self, id)\n--\n\n"},
    {"get_entity", fastcall_function(get_record<EntityKind>), kCall, "get_entity($self, id)\n--\n\n"},
    {"get_resource", fastcall_function(get_record<ResourceKind>), kCall, "get_resource($self, id)\n--\n\n"},
    {"get_flow", fastcall_function(get_record<FlowKind>), kCall, "get_flow($self, id)\n--\n\n"},
    {"get_instance", fastcall_function(get_record<InstanceKind>), kCall, "get_instance($self, id)\n--\n\n"},
    {"find_entity_by_name", fastcall_function(find_by_name<&Graph::find_entity_by_name, kFindEntity>), kCall,
     "find_entity_by_name($self, name)\n--\n\n"},
    {"find_role_by_name", fastcall_function(find_by_name<&Graph::find_role_by_name, kFindRole>), kCall,
     "find_role_by_name($self, name)\n--\n\n"},
    {"find_resource_by_name", fastcall_function(find_by_name<&Graph::find_resource_by_name, kFindResource>),
     kCall, "find_resource_by_name($self, name)\n--\n\n"},
    {"flows_from", fastcall_function(flows_along<&Graph::flows_from, kFlowsFrom>), kCall,
     "flows_from($self, entity_id)\n--\n\n"},
    {"flows_to", fastcall_function(flows_along<&Graph::flows_to, kFlowsTo>), kCall,
     "flows_to($self, entity_id)\n--\n\n"},
    {"all_entities", as_no_args(all_records<EntityKind>), METH_NOARGS, "all_entities($self)\n--\n\n"},
    {"all_resources", as_no_args(all_records<ResourceKind>), METH_NOARGS, "all_resources($self)\n--\n\n"},
    {"all_flows", as_no_args(all_records<FlowKind>), METH_NOARGS, "all_flows($self)\n--\n\n"},
    {"all_instances", as_no_args(all_records<InstanceKind>), METH_NOARGS, "all_instances($self)\n--\n\n"},
    {"all_roles", as_no_args(all_records<RoleKind>), METH_NOARGS, "all_roles($self)\n--\n\n"},
    {"all_relations", as_no_args(all_records<RelationKind>), METH_NOARGS, "all_relations($self)\n--\n\n"},
    {"entity_count", as_no_args(count_records<&Graph::entity_count>), METH_NOARGS,
     "entity_count($self)\n--\n\n"},
    {"resource_count", as_no_args(count_records<&Graph::resource_count>), METH_NOARGS,
     "resource_count($self)\n--\n\n"},
    {"flow_count", as_no_args(count_records<&Graph::flow_count>), METH_NOARGS, "flow_count($self)\n--\n\n"},
    {"instance_count", as_no_args(count_records<&Graph::instance_count>), METH_NOARGS,
     "instance_count($self)\n--\n\n"},
    {"pattern_count", as_no_args(count_records<&Graph::pattern_count>), METH_NOARGS,
     "pattern_count($self)\n--\n\n"},
    {"role_count", as_no_args(count_records<&Graph::role_count>), METH_NOARGS, "role_count($self)\n--\n\n"},
    {"relation_count", as_no_args(count_records<&Graph::relation_count>), METH_NOARGS,
     "relation_count($self)\n--\n\n"},
};

// This file's methods followed by every group that is built in, then the sentinel. The
// table must outlive the class, so it is never freed.
PyMethodDef* joined_method_table() {
  // Built once on first call through a function-local static, and deliberately leaked so that the
  // pointer CPython keeps in the type stays valid until the process ends. Entries appear in the
  // order appended, so this file's methods come first, then each group in the order listed.
  static std::vector<PyMethodDef>* table = [] {
    auto* methods =
        new std::vector<PyMethodDef>(std::begin(kBuildAndQueryMethods), std::end(kBuildAndQueryMethods));
    using Provider = std::span<const PyMethodDef> (*)();
    for (Provider provider : {graph_parsing_methods, graph_policy_methods, graph_interchange_methods,
                              graph_model_methods, graph_evaluation_methods}) {
      // A null provider contributes nothing and is skipped.
      if (provider == nullptr) continue;
      std::span<const PyMethodDef> group = provider();
      methods->insert(methods->end(), group.begin(), group.end());
    }
    // travel_methods ends with the sentinel, so this loop must run last; anything appended after
    // it would be invisible to CPython.
    for (const PyMethodDef& method : travel_methods<Graph>) methods->push_back(method);  // with the sentinel
    return methods;
  }();
  // The vector is never resized after construction, so its data pointer stays stable.
  return table->data();
}

// Kept mutable so that create_graph_class can fill in the Py_tp_methods entry at run time.
PyType_Slot graph_slots[] = {
    {Py_tp_doc, const_cast<char*>("Graph()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(graph_new)},
    {Py_tp_methods, nullptr},  // the joined table, set when the class is made
    {Py_tp_repr, reinterpret_cast<void*>(graph_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<Graph>)},
    {0, nullptr},
};

// Py_TPFLAGS_DEFAULT without Py_TPFLAGS_BASETYPE means Python code cannot subclass Graph. Each
// instance is a GraphObject in size.
PyType_Spec graph_spec = {"kiv_dsl.Graph", sizeof(GraphObject), 0, Py_TPFLAGS_DEFAULT, graph_slots};

}  // namespace

// Must run before create_wrapped_class, because the spec's Py_tp_methods slot is null until this
// loop fills it. Repeat calls write the same table pointer again.
PyObject* create_graph_class(PyObject* module) {
  return guarded([&]() -> PyObject* {
    for (PyType_Slot& slot : graph_slots) {
      if (slot.slot == Py_tp_methods) slot.pfunc = joined_method_table();
    }
    return create_wrapped_class<Graph>(module, graph_spec);
  });
}

}  // namespace kiv::python
