// The AuthorityEnvironment class and the one-shot evaluate_authority function: JSON text
// in, (trace_json, decision_json) out, each failure a ValueError behind the prefix of
// its step. Environments are built, validated and consulted without the GIL; decisions
// on one environment from many threads run side by side (its trace store has its own
// lock).
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "authority/decision.h"
#include "authority/environment.h"
#include "authority/output_writer.h"
#include "authority/records_reader.h"
#include "bindings/registrations.h"
#include "bindings/travel.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "frame/wrapped.h"

namespace kiv::python {
namespace {

using authority::AuthorityEnvironment;

// An empty JSON array: `extract_facts` puts it in place of an omitted `facts_json`, matching the
// `facts_json="[]"` default both docstrings show.
constexpr std::string_view kDefaultFacts = "[]";

// The error prefixes of each step, which differ between the class and the function.
struct StepPrefixes {
  // Each prefix goes in front of the message of its reader's error. Evaluation failures always get
  // "Evaluation error: ", whichever prefix set is used.
  std::string_view read_request;
  std::string_view read_facts;
};

// A bad request sent to `AuthorityEnvironment.evaluate` reads "Invalid request JSON: <message>".
// Sent to `evaluate_authority`, the same request reads "Invalid request: <message>".
constexpr StepPrefixes kMethodPrefixes{"Invalid request JSON: ", "Invalid facts JSON: "};
constexpr StepPrefixes kFunctionPrefixes{"Invalid request: ", "Invalid facts: "};

// Copies the prefix, then appends the text: ("Invalid facts: ", "x") gives "Invalid facts: x".
std::string prefixed(std::string_view prefix, std::string_view text) {
  std::string joined(prefix);
  joined += text;
  return joined;
}

// The two texts a decision returns: the trace and the decision, as compact JSON.
struct DecisionTexts {
  // The trace is moved in as the shared pointer the evaluation produced. The decision text is
  // written here from the evaluation's decision.
  std::shared_ptr<const std::string> trace_json;
  std::string decision_json;
};

// Reads the request and facts and evaluates, without the GIL; the error text carries the
// prefix of its step.
std::expected<DecisionTexts, std::string> decide(const AuthorityEnvironment& environment,
                                                 std::string_view request_json, std::string_view facts_json,
                                                 const StepPrefixes& prefixes) {
  // The request is read before the facts, so when both are invalid only the request error is
  // reported. Nothing in the lambda touches Python objects, since the GIL is released for all of
  // it.
  return without_gil([&]() -> std::expected<DecisionTexts, std::string> {
    auto request = authority::read_request(request_json);
    if (!request) return std::unexpected(prefixed(prefixes.read_request, request.error().message));
    auto facts = authority::read_facts(facts_json);
    if (!facts) return std::unexpected(prefixed(prefixes.read_facts, facts.error().message));
    // The facts are moved into the evaluation. Its error is reported through `text()`, where the
    // reader errors use `message`.
    auto evaluation = authority::evaluate(environment, *request, std::move(*facts));
    if (!evaluation) return std::unexpected("Evaluation error: " + evaluation.error().text());
    // The trace is stored: what is left must not be cut short.
    util::CancellationScope uninterruptible(nullptr, nullptr);
    return DecisionTexts{std::move(evaluation->trace_json), authority::write_decision(evaluation->decision)};
  });
}

// (trace_json, decision_json), or the error raised as ValueError.
PyObject* decision_tuple(std::expected<DecisionTexts, std::string> texts) {
  // Each conversion failure returns null with the Python error already set. `PyRef` releases a
  // trace string that was already made when the decision conversion fails. `PyTuple_Pack` takes
  // its own references, so the tuple is the sole owner once the `PyRef`s drop theirs.
  if (!texts) return raise_value_error(texts.error());
  PyRef trace = PyRef::steal(to_python_str(*texts->trace_json));
  if (!trace) return nullptr;
  PyRef decision = PyRef::steal(to_python_str(texts->decision_json));
  if (!decision) return nullptr;
  return PyTuple_Pack(2, trace.get(), decision.get());
}

// facts_json when given, "[]" otherwise.
bool extract_facts(PyObject* value, std::string_view& out) {
  // A null slot is an omitted `facts_json`. A given value must be a str, and errors name the
  // argument "facts_json".
  if (value == nullptr) {
    out = kDefaultFacts;
    return true;
  }
  return extract_str(value, "facts_json", out);
}

// ---- AuthorityEnvironment ----

// The environment and the configuration text it was built from (what travels when the
// object is pickled).
struct EnvironmentHandle {
  // The configuration text is kept beside the built environment because `Travel` encodes this
  // text, not the environment itself.
  AuthorityEnvironment environment;
  std::string config_json;
};

using EnvironmentObject = Wrapped<EnvironmentHandle>;

// The environment of `config_json`, or the error text behind its step's prefix.
std::expected<AuthorityEnvironment, std::string> build_from(std::string_view config_json,
                                                            std::string_view read_prefix,
                                                            std::string_view build_prefix) {
  // Read errors get `read_prefix` plus the error's `message`; build errors get `build_prefix` plus
  // its `text()`. For example, the constructor passes "Invalid config JSON: " / "Authority error:
  // ", while `evaluate_authority` passes "Invalid config: " / "Environment error: ".
  auto config = authority::read_config(config_json);
  if (!config) return std::unexpected(prefixed(read_prefix, config.error().message));
  auto environment = authority::build_environment(*config);
  if (!environment) return std::unexpected(prefixed(build_prefix, environment.error().text()));
  return std::move(*environment);
}

}  // namespace

// An environment travels as its configuration text and whether it was validated; the
// other side builds (and validates) it again, with a trace store of its own, empty. A copy
// is made the same way: trace stores are never shared.
template <>
struct Travel<EnvironmentHandle> {
  static constexpr bool kLarge = true;
  // Writes the configuration text, then the validated flag, into a payload sealed with the
  // `AuthorityEnvironment` kind. `decode` reads them back in that same order.
  static std::string encode(const EnvironmentHandle& handle) {
    return serialization::seal(serialization::PayloadKind::AuthorityEnvironment,
                               [&](serialization::ByteWriter& out) {
                                 out.text(handle.config_json);
                                 out.boolean(handle.environment.validated);
                               });
  }
  static std::expected<EnvironmentHandle, std::string> decode(std::string_view payload) {
    struct Saved {
      std::string config_json;
      bool validated;
    };
    auto saved = serialization::unseal(payload, serialization::PayloadKind::AuthorityEnvironment,
                                       [](serialization::ByteReader& in) {
                                         // The text is read into a local first, so it is taken
                                         // from the payload before the boolean, in the order
                                         // `encode` wrote them.
                                         std::string config = in.text();
                                         return Saved{std::move(config), in.boolean()};
                                       });
    if (!saved) return std::unexpected(std::move(saved.error()));
    // Both steps share one prefix, so a decoded payload reports "its configuration is invalid:
    // ..." whichever step failed.
    auto environment =
        build_from(saved->config_json, "its configuration is invalid: ", "its configuration is invalid: ");
    if (!environment) return std::unexpected(std::move(environment.error()));
    // Validation is repeated only for a payload flagged as validated. An unvalidated environment
    // arrives unvalidated, and a failed validation rejects the whole decode.
    if (saved->validated) {
      auto validated = authority::validate(*environment);
      if (!validated)
        return std::unexpected("its configuration does not validate: " + validated.error().text());
    }
    return EnvironmentHandle{std::move(*environment), std::move(saved->config_json)};
  }
  // Round-trips through `encode` and `decode`, so the copy is rebuilt from its text and gets its
  // own empty trace store.
  static EnvironmentHandle copy(const EnvironmentHandle& handle) {
    // The configuration built and validated before: building it again cannot fail.
    auto copied = decode(encode(handle));
    if (!copied) throw std::runtime_error("an environment could not be built again: " + copied.error());
    return std::move(*copied);
  }
};

namespace {

// Builds the environment without validating it; `validate()` is a separate call.
PyObject* environment_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"config_json"};
    static constexpr Signature kSignature{"AuthorityEnvironment", kNames, 1};
    PyObject* values[1];
    if (!parse_arguments(kSignature, args, kwargs, values)) return nullptr;
    std::string_view config_json;
    if (!extract_str(values[0], "config_json", config_json)) return nullptr;
    auto environment =
        without_gil([&] { return build_from(config_json, "Invalid config JSON: ", "Authority error: "); });
    if (!environment) return raise_value_error(environment.error());
    // The text is copied into an owned string because `config_json` views the Python argument's
    // buffer, which the new object may outlive.
    return wrap(EnvironmentHandle{std::move(*environment), std::string(config_json)}, type);
  });
}

// Takes a write borrow because validation works on a non-const environment. If the borrow cannot
// be taken, it returns null without validating.
PyObject* environment_validate(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto* wrapped = as_wrapped<EnvironmentHandle>(self);
    WriteBorrow borrow(wrapped->borrow);
    if (!borrow.ok()) return nullptr;
    AuthorityEnvironment& environment = wrapped->value.environment;
    auto validated = without_gil([&] { return authority::validate(environment); });
    if (!validated) return raise_value_error("Validation error: " + validated.error().text());
    Py_RETURN_NONE;
  });
}

// Only the first of the two names is required, so `facts_json` may be omitted. Both arguments are
// extracted before the environment is borrowed.
PyObject* environment_evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"request_json", "facts_json"};
    static constexpr Signature kSignature{"evaluate", kNames, 1};
    PyObject* values[2];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    std::string_view request_json, facts_json;
    if (!extract_str(values[0], "request_json", request_json) || !extract_facts(values[1], facts_json)) {
      return nullptr;
    }
    auto* wrapped = as_wrapped<EnvironmentHandle>(self);
    // A read borrow is enough because `decide` takes the environment by const reference. This lets
    // evaluations on one environment proceed side by side.
    ReadBorrow borrow(wrapped->borrow);
    if (!borrow.ok()) return nullptr;
    return decision_tuple(decide(wrapped->value.environment, request_json, facts_json, kMethodPrefixes));
  });
}

// Always the same fixed text; it shows nothing of the configuration.
PyObject* environment_repr(PyObject*) {
  return guarded([] { return to_python_str("<Py AuthorityEnvironment>"); });
}

// `evaluate` is cast through `void (*)()` because its fastcall signature differs from
// `PyCFunction`. The table ends with the null entry CPython requires.
PyMethodDef environment_methods[] = {
    {"validate", reinterpret_cast<PyCFunction>(environment_validate), METH_NOARGS, "validate($self)\n--\n\n"},
    {"evaluate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(environment_evaluate)),
     METH_FASTCALL | METH_KEYWORDS, "evaluate($self, request_json, facts_json=\"[]\")\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Returns the table after `with_travel_methods` has added the travel methods for
// `EnvironmentHandle`.
PyMethodDef* environment_method_table() {
  return with_travel_methods<EnvironmentHandle>(environment_methods);
}

PyType_Slot environment_slots[] = {
    {Py_tp_doc, const_cast<char*>("AuthorityEnvironment(config_json)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(environment_new)},
    {Py_tp_methods, environment_method_table()},
    {Py_tp_repr, reinterpret_cast<void*>(environment_repr)},
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapped_dealloc<EnvironmentHandle>)},
    {0, nullptr},
};

// Only `Py_TPFLAGS_DEFAULT` is set, without `Py_TPFLAGS_BASETYPE`, so the class cannot be
// subclassed from Python.
PyType_Spec environment_spec = {"kiv_dsl.AuthorityEnvironment", sizeof(EnvironmentObject), 0,
                                Py_TPFLAGS_DEFAULT, environment_slots};

// ---- evaluate_authority ----

PyObject* evaluate_authority(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Requires the first two of the three names. The environment is built, always validated and then
  // consulted, and it is destroyed with its trace store when the call ends.
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"config_json", "request_json", "facts_json"};
    static constexpr Signature kSignature{"evaluate_authority", kNames, 2};
    PyObject* values[3];
    if (!parse_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
    std::string_view config_json, request_json, facts_json;
    if (!extract_str(values[0], "config_json", config_json) ||
        !extract_str(values[1], "request_json", request_json) || !extract_facts(values[2], facts_json)) {
      return nullptr;
    }
    auto environment = without_gil([&]() -> std::expected<AuthorityEnvironment, std::string> {
      auto built = build_from(config_json, "Invalid config: ", "Environment error: ");
      // Returns the failed result as is, keeping `build_from`'s prefixed error text.
      if (!built) return built;
      auto validated = authority::validate(*built);
      if (!validated) return std::unexpected("Validation error: " + validated.error().text());
      return built;
    });
    if (!environment) return raise_value_error(environment.error());
    // `kFunctionPrefixes` gives this path its shorter messages, such as "Invalid facts: ".
    return decision_tuple(decide(*environment, request_json, facts_json, kFunctionPrefixes));
  });
}

PyMethodDef evaluate_authority_definition = {
    "evaluate_authority", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(evaluate_authority)),
    METH_FASTCALL | METH_KEYWORDS,
    "evaluate_authority(config_json, request_json, facts_json=\"[]\")\n--\n\n"
    "Evaluate an authority request against a policy environment configuration.\n\n"
    "Args:\n"
    "    config_json: JSON string of AuthorityEnvironmentConfig\n"
    "    request_json: JSON string of AuthorityRequest\n"
    "    facts_json: JSON array of FactEnvelope objects (optional)\n\n"
    "Returns:\n"
    "    Tuple of (trace_json, decision_json)"};

}  // namespace

// Records the created type for `EnvironmentHandle`. `environment_new` is handed its type directly
// and passes it to `wrap`.
PyObject* create_authority_environment_class(PyObject* module) {
  PyTypeObject* type = create_class(module, environment_spec);
  WrappedClass<EnvironmentHandle>::type = type;
  return reinterpret_cast<PyObject*>(type);
}

PyObject* create_evaluate_authority_function(PyObject* module) {
  return create_function(module, evaluate_authority_definition);
}

}  // namespace kiv::python
