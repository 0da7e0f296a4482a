// Self-validation of a finished pack: schema version, duplicate identities, incomplete
// concepts and references to entries the pack does not contain, as coded findings.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/pack_record.h"

namespace kiv::packs {

// The findings in check order; the pack itself is never rejected. Fails only when the
// pack's content hash (for the findings' pack reference) cannot be computed.
std::expected<std::vector<SemanticDiagnostic>, std::string> validate_pack(const SemanticPack& pack);
// The same with the pack's reference already computed, so callers that also need the
// reference hash the pack once.
std::vector<SemanticDiagnostic> validate_pack(const SemanticPack& pack, const PackRef& pack_ref);

}  // namespace kiv::packs
