// A workspace checked against a vocabulary (a semantic pack).
//
// Every entity, resource and role name a workspace declares is resolved against the pack
// (packs/resolver.h), and so is every unit symbol it declares or gives a resource when the
// pack has a unit vocabulary. What does not resolve cleanly is a diagnostic at the name:
//
//   unknown_term       no concept answers to the name (severity by unknown_concept_policy)
//   deprecated_concept the name reaches a deprecated concept or alias (by deprecated_policy)
//   rejected_concept   the name reaches a rejected concept (error)
//   blocked_alias      the name is a blocked alias (error)
//   ambiguous_term     the name reaches several concepts (warning; error in strict mode);
//                      the message lists them
//   proposed_concept   the concept is only proposed (info)
//   kind_mismatch      the concept is of another kind than the declaration (warning)
//   unit_mismatch      a declared unit's dimension differs from the pack's (error)
//
// The messages are the resolver's. Mode "off" finds nothing.
#pragma once

#include <vector>

#include "packs/pack_record.h"
#include "packs/validation_records.h"
#include "workspace/diagnostic.h"
#include "workspace/workspace.h"

namespace kiv::workspace {

std::vector<Diagnostic> check_vocabulary(const Workspace& workspace, const packs::SemanticPack& pack,
                                         const packs::ValidationOptions& options);

}  // namespace kiv::workspace
