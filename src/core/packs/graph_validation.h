// Validating a model against a pack: the signature requirement, the pack's own findings,
// an overall status under the validation mode, and the hash that identifies the pair
// (model source, pack).
//
// `require_signed_pack` only looks at the pack's `trust.signature_state` field: this
// operation takes no key and cannot verify a signature. Hosts must check the pack with
// verify_pack_signature and their trusted key before relying on it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/pack_record.h"
#include "packs/validation_records.h"

namespace kiv::packs {

// `source` names the model (it enters the input hash as `source_uri`); it is neither
// parsed nor read.
SemanticValidationResult validate_graph_with_pack(const SemanticPack& pack, std::string_view source,
                                                  const ValidationOptions& options);

// The result once the pack's reference is known and self-validation has run (or failed
// with the given error); split out so the failed path can be exercised directly.
SemanticValidationResult graph_validation_result(
    const SemanticPack& pack, const PackRef& pack_ref, std::string_view source,
    const ValidationOptions& options,
    std::expected<std::vector<SemanticDiagnostic>, std::string> self_validation);

// The hash of {"pack_id": pack_id, "source_uri": source}.
std::string validation_input_hash(std::string_view pack_id, std::string_view source);

// Findings by source uri, start byte, code spelling and message; each finding's
// suggestions by rank descending, then label.
void sort_findings(std::vector<SemanticDiagnostic>& findings);

SemanticValidationStatus validation_status(const std::vector<SemanticDiagnostic>& findings,
                                           ValidationMode mode);

}  // namespace kiv::packs
