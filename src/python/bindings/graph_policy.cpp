// The policy methods of the Graph class: add_policy and evaluate_policy, both reading a
// policy from its JSON form.
#include <string>

#include "bindings/graph_methods.h"
#include "bindings/primitive_access.h"
#include "frame/args.h"
#include "frame/errors.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/policy_json_input.h"

namespace kiv::python {
namespace {

// The policy of the call's one argument; ValueError "Invalid Policy JSON: {error}".
std::optional<policy::Policy> policy_argument(const char* method, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
  static constexpr const char* kNames[] = {"policy_json"};
  const Signature signature{method, kNames, 1};
  PyObject* values[1] = {};
  std::string_view text;
  if (!parse_arguments(signature, args, nargs, kwnames, values) ||
      !extract_str(values[0], "policy_json", text)) {
    return std::nullopt;
  }
  auto policy = policy::policy_from_json(text);
  if (!policy) {
    raise_value_error("Invalid Policy JSON: " + policy.error().message);
    return std::nullopt;
  }
  return std::move(*policy);
}

PyObject* add_policy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    WriteBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    std::optional<policy::Policy> policy = policy_argument("add_policy", args, nargs, kwnames);
    if (!policy) return nullptr;
    graph::GraphResult added = object->value.add_policy(std::move(*policy));
    if (!added) return raise_value_error("Add policy error: " + added.error().message);
    Py_RETURN_NONE;
  });
}

PyObject* evaluate_policy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    GraphObject* object = as_wrapped<graph::Graph>(self);
    ReadBorrow borrow(object->borrow);
    if (!borrow.ok()) return nullptr;
    std::optional<policy::Policy> policy = policy_argument("evaluate_policy", args, nargs, kwnames);
    if (!policy) return nullptr;
    auto result = policy::evaluate_policy(*policy, object->value);
    if (!result) return raise_value_error("Policy evaluation error: " + result.error().message);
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
