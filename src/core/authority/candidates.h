// Candidate policies: those whose structural predicates ("applies_to") all hold for a
// request.
#pragma once

#include <vector>

#include "authority/environment.h"
#include "authority/pack_records.h"
#include "authority/request_records.h"

namespace kiv::authority {

// Every predicate holds: "action" against the operation, "actor.id", "actor.role",
// "resource.id", "resource.type", and any other path against the resource's extra
// attribute of that name; an absent value is null. A policy without predicates applies
// to every request.
bool applies_to_request(const AuthorityPolicy& policy, const AuthorityRequest& request);

// In pack order, then policy order within each pack.
std::vector<const AuthorityPolicy*> select_candidates(const AuthorityEnvironment& environment,
                                                      const AuthorityRequest& request);

}  // namespace kiv::authority
