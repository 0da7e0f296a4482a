// The policy methods of the Graph class: add_policy and evaluate_policy, both reading a
// policy from its JSON form without the GIL (and evaluating it so).
#include <expected>
#include <string>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/policy_json_input.h"

namespace kiv::python {
namespace {

// The text of the call's one argument, `policy_json`.
std::optional<std::string_view> policy_text_argument(const char* method, PyObject* const* args,
                                                     Py_ssize_t nargs, PyObject* kwnames) {
  // One name with one required, so a missing, extra or unknown keyword argument fails in
  // parse_arguments.
  static constexpr const char* kNames[] = {"policy_json"};
  const Signature signature{method, kNames, 1};
  // Zero-initialized, so values[0] is null until parse_arguments fills it.
  PyObject* values[1] = {};
  std::string_view text;
  if (!parse_arguments(signature, args, nargs, kwnames, values) ||
      !extract_str(values[0], "policy_json", text)) {
    return std::nullopt;
  }
  return text;
}

// The policy read from its JSON text; the message is "Invalid Policy JSON: {error}".
std::expected<policy::Policy, std::string> read_policy(std::string_view text) {
  auto policy = policy::policy_from_json(text);
  // The prefix is added here, so add_policy and evaluate_policy raise the same message for the
  // same bad text.
  if (!policy) return std::unexpected("Invalid Policy JSON: " + policy.error().message);
  return std::move(*policy);
}

PyObject* add_policy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    // The write borrow is taken before the arguments are read and held to the end, so no other
    // reader or writer can reach the graph while the GIL is released for parsing.
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    std::optional<std::string_view> text = policy_text_argument("add_policy", args, nargs, kwnames);
    if (!text) return nullptr;
    // Only reading the JSON runs without the GIL; the graph is changed below with the GIL held
    // again.
    auto policy = without_gil([&] { return read_policy(*text); });
    if (!policy) return raise_value_error(policy.error());
    // A policy the graph rejects raises ValueError prefixed "Add policy error: "; on success the
    // method returns None.
    graph::GraphResult added = object->value.add_policy(std::move(*policy));
    if (!added) return raise_value_error("Add policy error: " + added.error().message);
    Py_RETURN_NONE;
  });
}

PyObject* evaluate_policy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    // A read borrow is enough because evaluation only reads the graph; it stays held while the GIL
    // is released, so writers are kept out during evaluation.
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    std::optional<std::string_view> text = policy_text_argument("evaluate_policy", args, nargs, kwnames);
    if (!text) return nullptr;
    const graph::Graph& graph = object->value;
    // Reading and evaluating both run without the GIL, and failures leave as plain strings so the
    // exception is raised only once the GIL is back.
    auto result = without_gil([&]() -> std::expected<policy::EvaluationResult, std::string> {
      auto policy = read_policy(*text);
      if (!policy) return std::unexpected(std::move(policy.error()));
      auto evaluated = policy::evaluate_policy(*policy, graph);
      if (!evaluated) return std::unexpected("Policy evaluation error: " + evaluated.error().message);
      return std::move(*evaluated);
    });
    if (!result) return raise_value_error(result.error());
    // The evaluation result becomes a new object of its published class.
    return wrap(std::move(*result));
  });
}

constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

const PyMethodDef kPolicyMethods[] = {
    {"add_policy", fastcall_function(add_policy), kCall, "add_policy($self, policy_json)\n--\n\n"},
    {"evaluate_policy", fastcall_function(evaluate_policy), kCall,
     "evaluate_policy($self, policy_json)\n--\n\n"},
};

}  // namespace

std::span<const PyMethodDef> graph_policy_methods() {
  return kPolicyMethods;
}

}  // namespace kiv::python
