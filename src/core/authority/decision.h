// One authority evaluation: request checks, the working fact set, candidate selection,
// per-policy evaluation, resolution, and the decision with its trace, which is kept in
// the environment's trace store.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "authority/environment.h"
#include "authority/error.h"
#include "authority/output_records.h"
#include "authority/request_records.h"

namespace kiv::authority {

struct Evaluation {
  DecisionTrace trace;
  AuthorityDecision decision;
  // The trace's compact JSON text, as kept in the trace store.
  std::shared_ptr<const std::string> trace_json;
};

// Reads the environment and appends to its trace store; nothing else changes. On error
// no trace is stored.
std::expected<Evaluation, AuthorityError> evaluate(const AuthorityEnvironment& environment,
                                                   const AuthorityRequest& request,
                                                   std::vector<FactEnvelope> caller_facts);

// The request checks, in order: request_id, actor.id, operation, resource id or type.
std::expected<void, AuthorityError> check_request(const AuthorityRequest& request);

}  // namespace kiv::authority
