// Concept identifiers: every graph primitive is identified by a UUID. Name-derived ids
// are version 5 UUIDs over "{namespace}::{name}"; flows and resource instances get random
// version 4 ids.
#pragma once

#include <string_view>

#include "util/uuid.h"

namespace kiv::graph {

using ConceptId = util::Uuid;
using ConceptIdHash = util::UuidHash;

inline constexpr std::string_view kDefaultNamespace = "default";

// Equal (namespace, name) pairs give equal ids across runs and processes.
ConceptId concept_id(std::string_view namespace_name, std::string_view name);

// A fresh random (version 4) id. The random source failing is not recoverable here, so
// it is reported as an exception, which the boundary turns into an internal error.
ConceptId random_concept_id();

}  // namespace kiv::graph
