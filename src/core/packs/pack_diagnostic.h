// Building the coded findings that pack operations report about a whole pack.
#pragma once

#include <string>
#include <string_view>

#include "packs/diagnostic_records.h"
#include "packs/enums.h"

namespace kiv::packs {

// "glimmerwold://semantic-pack/{pack_id}" with every position 0.
SourceRef pack_source_ref(std::string_view pack_id);
// The reference of a pack given as JSON: path "pack://{pack_id}", priority 0.
PackRef pack_ref_of(std::string_view pack_id, std::string content_hash);

struct Finding {
  DiagnosticCode code;
  DiagnosticSeverity severity;
  SemanticTruth truth;
  std::string message;
  std::string hint;
};

// A diagnostic about the pack `pack_id` as a whole, with no suggestions.
SemanticDiagnostic pack_diagnostic(Finding finding, std::string_view pack_id, PackRef pack_ref);

}  // namespace kiv::packs
