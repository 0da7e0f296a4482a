// Turning a request and the caller's facts into the working fact set of one evaluation:
// context facts, trust checks of caller facts against their registered sources, and
// facts derived by the registered transforms.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "authority/environment.h"
#include "authority/error.h"
#include "authority/output_records.h"
#include "authority/request_records.h"
#include "authority/working_fact_set.h"
#include "util/timestamp.h"

namespace kiv::authority {

struct ResolvedFacts {
  WorkingFactSet facts;
  std::vector<FactTrustDecision> trust_decisions;  // one per caller fact, in input order
  std::vector<DerivedFactLineage> lineage;         // one per derived fact, in derivation order
};

// `evaluation_time` stamps the context facts and decides expiry. Fails only on a
// transform key that cannot be used (kind InvalidTransform).
std::expected<ResolvedFacts, AuthorityError> resolve_facts(const AuthorityEnvironment& environment,
                                                           const AuthorityRequest& request,
                                                           std::vector<FactEnvelope> caller_facts,
                                                           util::Timestamp evaluation_time);

// The facts of a request context: every non-object member of the object, depth first in
// ascending key order, with dotted paths. Anything but an object yields nothing.
void add_context_facts(const util::Json& context, util::Timestamp evaluation_time, WorkingFactSet& facts);

// Whether `pattern` of a source's allowed_paths admits `path`: equal, or a prefix that
// ends in "." or is followed by "." in the path.
bool path_allowed(std::string_view path, std::string_view pattern);

// The first trust rule that rejects `fact`, or Trusted. `source` is the registered source
// named by the fact's source_id, or null.
TrustReason trust_reason(const FactEnvelope& fact, const FactSource* source, util::Timestamp evaluation_time);

}  // namespace kiv::authority
