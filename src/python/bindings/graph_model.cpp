// The Graph class's read-back of a model: its policies, metrics, entity instances,
// patterns, concept changes, mappings and projections, each in insertion order. Records
// with a published class (Instance, Mapping, Projection) come back as new objects holding
// copies; the others as plain dicts (record_dicts.h).
#include <string>
#include <vector>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "bindings/record_dicts.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "graph/primitives/metric_severity_names.h"
#include "interchange/expression_source.h"
#include "policy/policy_json_output.h"

namespace kiv::python {
namespace {

using graph::Graph;
using record_dicts::list_of;
using record_dicts::none;
using record_dicts::put;

// Runs `read` on the graph under a read borrow, after checking that no argument is given.
template <class Read>
PyObject* read_model(const char* method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, Read&& read) {
  return guarded([&]() -> PyObject* {
    // The signature lists no names and requires none, so any positional or keyword argument makes
    // parse_arguments fail and nullptr is returned before the graph is touched.
    const Signature signature{method, {}, 0};
    if (!parse_arguments(signature, args, nargs, kwnames, {})) return nullptr;
    GraphObject* object = as_wrapped<Graph>(self);
    // The read borrow lasts until the reader returns, so the whole list is built while no writer
    // (such as add_policy, which takes a WriteBorrow) holds the graph; if the borrow cannot be
    // taken, nullptr is returned as for the other failures.
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    // The cast limits every reader to the graph's const interface, in keeping with the read borrow
    // it runs under.
    return read(static_cast<const Graph&>(object->value));
  });
}

// The text the expression grammar reads back to the same tree (the formatter's spelling).
PyObject* source_text(const policy::Expression& expression) {
  // Numbers are written without an exponent and operands whose grouping could be read two ways get
  // parentheses; these two options make up the spelling whose text reads back to the same tree.
  return to_python_str(interchange::source_form(
      expression, {.numbers_without_exponent = true, .parenthesize_ambiguous_operands = true}));
}

// Each text becomes a Python str in the vector's order; this is how a policy's tags become a list.
PyObject* text_list(const std::vector<std::string>& texts) {
  return list_of(texts, [](const std::string& text) { return to_python_str(text); });
}

// The policy's JSON text, or None when it nests too deeply for the policy JSON reader.
PyObject* policy_json_text(const policy::Policy& policy) {
  // policy_to_json yields no value rather than an error for a too-deep policy, so the dict is
  // still built and only this one field is None.
  auto text = policy::policy_to_json(policy);
  return text ? to_python_str(*text) : none();
}

PyObject* policy_dict(const policy::Policy& policy) {
  // PyRef takes the new dict's reference, so when any step below fails and nullptr is returned,
  // the partly filled dict is dropped with it.
  PyRef dict = PyRef::steal(PyDict_New());
  // The || chain stops at the first failed step, so later values are never converted; the keys go
  // in this order, priority is the only int, and ids and versions arrive as their to_string text.
  if (!dict || !put(dict.get(), "name", to_python_str(policy.name)) ||
      !put(dict.get(), "namespace", to_python_str(policy.namespace_name)) ||
      !put(dict.get(), "id", to_python_str(policy.id.to_string())) ||
      !put(dict.get(), "kind", to_python_str(policy::name_of(policy.kind))) ||
      !put(dict.get(), "modality", to_python_str(policy::name_of(policy.modality))) ||
      !put(dict.get(), "priority", PyLong_FromLong(policy.priority)) ||
      !put(dict.get(), "version", to_python_str(policy.version.to_string())) ||
      !put(dict.get(), "tags", text_list(policy.tags)) ||
      !put(dict.get(), "rationale", to_python_optional_str(policy.rationale)) ||
      !put(dict.get(), "expression", source_text(policy.expression)) ||
      !put(dict.get(), "policy_json", policy_json_text(policy))) {
    return nullptr;
  }
  // release hands the dict's reference to the caller, so the PyRef no longer drops it at scope
  // exit.
  return dict.release();
}

// Optional fields become None through the record_dicts helpers: refresh_interval and window as
// whole seconds, threshold and target as the decimal's text, and severity as its name from
// metric_severity_names only when one is set.
PyObject* metric_dict(const graph::Metric& metric) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put(dict.get(), "name", to_python_str(metric.name)) ||
      !put(dict.get(), "namespace", to_python_str(metric.namespace_name)) ||
      !put(dict.get(), "id", to_python_str(metric.id.to_string())) ||
      !put(dict.get(), "expression", source_text(metric.expression)) ||
      !put(dict.get(), "refresh_interval", record_dicts::optional_seconds(metric.refresh_interval)) ||
      !put(dict.get(), "window", record_dicts::optional_seconds(metric.window)) ||
      !put(dict.get(), "unit", to_python_optional_str(metric.unit)) ||
      !put(dict.get(), "threshold", record_dicts::optional_decimal_text(metric.threshold)) ||
      !put(dict.get(), "target", record_dicts::optional_decimal_text(metric.target)) ||
      !put(dict.get(), "severity",
           metric.severity ? to_python_str(graph::name_of(*metric.severity)) : none())) {
    return nullptr;
  }
  return dict.release();
}

PyObject* pattern_dict(const graph::Pattern& pattern) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put(dict.get(), "name", to_python_str(pattern.name)) ||
      !put(dict.get(), "namespace", to_python_str(pattern.namespace_name)) ||
      !put(dict.get(), "id", to_python_str(pattern.id.to_string())) ||
      !put(dict.get(), "regex", to_python_str(pattern.regex))) {
    return nullptr;
  }
  return dict.release();
}

// from_version and to_version stay plain text here, and breaking_change is the only bool.
PyObject* concept_change_dict(const graph::ConceptChange& change) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put(dict.get(), "name", to_python_str(change.name)) ||
      !put(dict.get(), "id", to_python_str(change.id.to_string())) ||
      !put(dict.get(), "from_version", to_python_str(change.from_version)) ||
      !put(dict.get(), "to_version", to_python_str(change.to_version)) ||
      !put(dict.get(), "migration_policy", to_python_str(change.migration_policy)) ||
      !put(dict.get(), "breaking_change", to_python_bool(change.breaking_change))) {
    return nullptr;
  }
  return dict.release();
}

// Gives list_of one converter function per record type, turning each record into a new object of
// its published class through wrap.
template <class Record>
PyObject* copy_of(const Record& record) {
  return wrap(record);
}

// Each method below pairs one graph accessor with one converter, and list_of keeps the accessor's
// order in the returned list.
PyObject* policies(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("policies", self, args, nargs, kwnames,
                    [](const Graph& graph) { return list_of(graph.all_policies(), policy_dict); });
}

PyObject* metrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("metrics", self, args, nargs, kwnames,
                    [](const Graph& graph) { return list_of(graph.all_metrics(), metric_dict); });
}

// Instances, mappings and projections come back as objects of their published classes rather than
// dicts, through copy_of.
PyObject* entity_instances(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("entity_instances", self, args, nargs, kwnames, [](const Graph& graph) {
    return list_of(graph.all_entity_instances(), copy_of<graph::Instance>);
  });
}

PyObject* patterns(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("patterns", self, args, nargs, kwnames,
                    [](const Graph& graph) { return list_of(graph.all_patterns(), pattern_dict); });
}

PyObject* concept_changes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("concept_changes", self, args, nargs, kwnames, [](const Graph& graph) {
    return list_of(graph.all_concept_changes(), concept_change_dict);
  });
}

PyObject* mappings(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("mappings", self, args, nargs, kwnames, [](const Graph& graph) {
    return list_of(graph.all_mappings(), copy_of<graph::Mapping>);
  });
}

PyObject* projections(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("projections", self, args, nargs, kwnames, [](const Graph& graph) {
    return list_of(graph.all_projections(), copy_of<graph::Projection>);
  });
}

// units and dimensions read declared_units and declared_dimensions instead of an all_ accessor, so
// only what the model itself declared is listed.
PyObject* units(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("units", self, args, nargs, kwnames,
                    [](const Graph& graph) { return list_of(graph.declared_units(), copy_of<graph::Unit>); });
}

PyObject* dimensions(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return read_model("dimensions", self, args, nargs, kwnames, [](const Graph& graph) {
    return list_of(graph.declared_dimensions(), copy_of<graph::Dimension>);
  });
}

// Every method in this table takes fastcall arguments with keyword names, the form read_model
// hands to parse_arguments.
constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

// The array's size gives the span's length, so an entry is added by appending it here with no
// terminator to move.
const PyMethodDef kModelMethods[] = {
    {"policies", fastcall_function(policies), kCall,
     "policies($self)\n--\n\n"
     "The graph's policies in insertion order, one dict each: name, namespace (\"default\"\n"
     "included), id, kind (\"Constraint\", \"Derivation\" or \"Obligation\"), modality, priority\n"
     "(int), version (\"1.0.0\"), tags (list of str), rationale (str or None), expression\n"
     "(the source text the grammar reads back to the same expression) and policy_json (the\n"
     "text `add_policy` and `evaluate_policy` take, which reads back to this very policy;\n"
     "None for an expression nested too deeply for that reader, about 63 levels)."},
    {"metrics", fastcall_function(metrics), kCall,
     "metrics($self)\n--\n\n"
     "The graph's metrics in insertion order, one dict each: name, namespace, id, expression\n"
     "(source text), refresh_interval and window (whole seconds as int, or None), unit (str\n"
     "or None), threshold and target (the decimal's text as written, or None) and severity\n"
     "(\"Info\", \"Warning\", \"Error\", \"Critical\" or None)."},
    {"entity_instances", fastcall_function(entity_instances), kCall,
     "entity_instances($self)\n--\n\n"
     "The graph's entity instances (Instance objects holding copies) in insertion order."},
    {"patterns", fastcall_function(patterns), kCall,
     "patterns($self)\n--\n\n"
     "The graph's patterns in insertion order, one dict each: name, namespace, id, regex."},
    {"concept_changes", fastcall_function(concept_changes), kCall,
     "concept_changes($self)\n--\n\n"
     "The graph's concept changes in insertion order, one dict each: name, id, from_version\n"
     "and to_version (text), migration_policy and breaking_change (bool)."},
    {"mappings", fastcall_function(mappings), kCall,
     "mappings($self)\n--\n\n"
     "The graph's mappings (Mapping objects holding copies) in insertion order."},
    {"projections", fastcall_function(projections), kCall,
     "projections($self)\n--\n\n"
     "The graph's projections (Projection objects holding copies) in insertion order."},
    {"units", fastcall_function(units), kCall,
     "units($self)\n--\n\n"
     "The units the model declared (Unit objects), each once, in declaration order. Units\n"
     "a graph merely uses (kg, USD) are not listed; all units live in the process-wide\n"
     "registry."},
    {"dimensions", fastcall_function(dimensions), kCall,
     "dimensions($self)\n--\n\n"
     "The dimensions the model declared (Dimension objects), each once, in declaration order."},
};

}  // namespace

// The array converts to a span over all nine entries.
std::span<const PyMethodDef> graph_model_methods() {
  return kModelMethods;
}

}  // namespace kiv::python
