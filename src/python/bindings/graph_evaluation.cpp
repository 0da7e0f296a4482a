// The Graph class's evaluation of its own model: every policy it holds (or those of one
// name) and every metric, each outcome reported on its own so that one failing policy or
// metric does not hide the others. The evaluation runs without the GIL.
#include <optional>
#include <string_view>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "bindings/record_dicts.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "graph/primitives/metric_severity_names.h"
#include "policy/evaluation/graph_policies.h"
#include "policy/evaluation/metric_evaluation.h"

namespace kiv::python {
namespace {

using graph::Graph;
using record_dicts::none;
using record_dicts::put;

// Exactly one of result and error is filled, chosen by whether outcome.result holds a value. Any
// failed allocation or insertion returns nullptr, and PyRef then frees the partial dict.
PyObject* policy_outcome_dict(const policy::PolicyOutcome& outcome) {
  const policy::Policy& policy = *outcome.policy;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put(dict.get(), "name", to_python_str(policy.name)) ||
      !put(dict.get(), "namespace", to_python_str(policy.namespace_name)) ||
      !put(dict.get(), "result", outcome.result ? wrap(*outcome.result) : none()) ||
      !put(dict.get(), "error", outcome.result ? none() : to_python_str(outcome.result.error().message))) {
    return nullptr;
  }
  return dict.release();
}

// outcome.value is either an error or an optional number, and threshold, target and unit come from
// the metric's declaration rather than the outcome.
PyObject* metric_outcome_dict(const policy::MetricOutcome& outcome) {
  const graph::Metric& metric = *outcome.metric;
  // True only when evaluation succeeded and yielded a number. A null result gives value None with
  // error None, and a failed evaluation gives value None with the error text.
  const bool has_number = outcome.value && outcome.value->has_value();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !put(dict.get(), "name", to_python_str(metric.name)) ||
      !put(dict.get(), "namespace", to_python_str(metric.namespace_name)) ||
      !put(dict.get(), "value",
           has_number ? PyFloat_FromDouble((*outcome.value)->value.to_double()) : none()) ||
      !put(dict.get(), "unit", to_python_optional_str(metric.unit)) ||
      !put(dict.get(), "threshold", record_dicts::optional_decimal_text(metric.threshold)) ||
      !put(dict.get(), "target", record_dicts::optional_decimal_text(metric.target)) ||
      !put(dict.get(), "severity",
           metric.severity ? to_python_str(graph::name_of(*metric.severity)) : none()) ||
      !put(dict.get(), "error", outcome.value ? none() : to_python_str(outcome.value.error().message))) {
    return nullptr;
  }
  return dict.release();
}

// Arguments are parsed before the read borrow is taken. An absent `name` stays nullopt and is
// passed on as such, which selects every policy.
PyObject* evaluate_policies(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"name"};
    // No argument is required; `name` may be given positionally or by keyword.
    const Signature signature{"evaluate_policies", kNames, 0};
    PyObject* values[1] = {};
    std::optional<std::string_view> name;
    if (!parse_arguments(signature, args, nargs, kwnames, values) ||
        !extract_optional_str(values[0], "name", name)) {
      return nullptr;
    }
    GraphObject* object = as_wrapped<Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const Graph& graph = object->value;
    // The graph is read without the GIL while the read borrow is still held, so it cannot be
    // changed during evaluation.
    auto outcomes = without_gil([&] { return policy::evaluate_graph_policies(graph, name); });
    // Only a failure of the call as a whole raises here; the failure of a single policy is carried
    // in its own outcome dict.
    if (!outcomes) return raise_value_error(outcomes.error().message);
    return record_dicts::list_of(*outcomes, policy_outcome_dict);
  });
}

// The evaluation has no overall error path, so it always returns the list; each metric's failure
// appears in its own dict.
PyObject* evaluate_metrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Signature signature{"evaluate_metrics", {}, 0};
    if (!parse_arguments(signature, args, nargs, kwnames, {})) return nullptr;
    GraphObject* object = as_wrapped<Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    const Graph& graph = object->value;
    // The outcomes are turned into dicts only after without_gil returns, since building Python
    // objects needs the GIL.
    return record_dicts::list_of(without_gil([&] { return policy::evaluate_metrics(graph); }),
                                 metric_outcome_dict);
  });
}

constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

const PyMethodDef kEvaluationMethods[] = {
    {"evaluate_policies", fastcall_function(evaluate_policies), kCall,
     "evaluate_policies($self, name=None)\n--\n\n"
     "Evaluate the graph's own policies against the graph, under its evaluation mode, as\n"
     "`evaluate_policy` evaluates one policy: all of them in insertion order, or only those\n"
     "named `name` (in any namespace; ValueError \"No policy named '{name}'\" when there is\n"
     "none).\n"
     "\n"
     "Returns one dict per policy: name, namespace, result and error. A policy that\n"
     "evaluates has its EvaluationResult under result and None under error; one whose\n"
     "evaluation fails has None under result and the error text under error (what\n"
     "`evaluate_policy` raises after \"Policy evaluation error: \"), and the others are\n"
     "still evaluated. So each policy is one of: satisfied (result.is_satisfied_tristate is\n"
     "True), violated (False), unknown (None) or failed (error is not None)."},
    {"evaluate_metrics", fastcall_function(evaluate_metrics), kCall,
     "evaluate_metrics($self)\n--\n\n"
     "Measure every metric of the graph against the graph, in insertion order.\n"
     "\n"
     "Returns one dict per metric: name, namespace, value (the number the metric's\n"
     "expression yields, as float; a quantity gives its number; None when it yields null,\n"
     "that is unknown, or when it fails), the declared unit, threshold and target (decimal\n"
     "text or None) and severity, and error (None, or the text of the evaluation error; a\n"
     "metric that fails does not stop the others)."},
};

}  // namespace

// A span over the static table, with no sentinel; joined_method_table copies these entries into
// the Graph class's table.
std::span<const PyMethodDef> graph_evaluation_methods() {
  return kEvaluationMethods;
}

}  // namespace kiv::python
