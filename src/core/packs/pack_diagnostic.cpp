// Pack-level source references, pack references and diagnostics.
#include "packs/pack_diagnostic.h"

#include <fmt/format.h>

namespace kiv::packs {

// Only the uri is set, from the pack id; every other field of the SourceRef keeps its default, so
// one pack's diagnostics all share the same source reference.
SourceRef pack_source_ref(std::string_view pack_id) {
  SourceRef ref;
  ref.uri = fmt::format("glimmerwold://semantic-pack/{}", pack_id);
  return ref;
}

PackRef pack_ref_of(std::string_view pack_id, std::string content_hash) {
  return PackRef{std::string(pack_id), std::move(content_hash), fmt::format("pack://{}", pack_id), 0};
}

// The message and hint are moved out of the Finding, so the caller's copy is left consumed;
// suggestions stay at their default because nothing here sets them.
SemanticDiagnostic pack_diagnostic(Finding finding, std::string_view pack_id, PackRef pack_ref) {
  SemanticDiagnostic diagnostic;
  diagnostic.code = finding.code;
  diagnostic.severity = finding.severity;
  diagnostic.semantic_truth = finding.truth;
  diagnostic.message = std::move(finding.message);
  diagnostic.source_ref = pack_source_ref(pack_id);
  diagnostic.pack_ref = std::move(pack_ref);
  diagnostic.recoverability_hint = std::move(finding.hint);
  return diagnostic;
}

}  // namespace kiv::packs
