// Facts derived from the working fact set by the registered transforms.
#pragma once

#include <expected>

#include "authority/environment.h"
#include "authority/error.h"
#include "authority/fact_resolution.h"

namespace kiv::authority {

// Runs the transforms in configuration order over the facts resolved so far (derived
// facts do not feed other transforms), appends the derived facts to `resolved.facts` and
// their lineage to `resolved.lineage`. A transform with an input that has no fact is
// skipped. Fails on a key that is not "id@version" or not registered.
std::expected<void, AuthorityError> derive_facts(const AuthorityEnvironment& environment,
                                                 ResolvedFacts& resolved);

}  // namespace kiv::authority
