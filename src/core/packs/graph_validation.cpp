// Graph validation against a pack: blocked, failed and normal paths.
#include "packs/graph_validation.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "packs/canonical_json.h"
#include "packs/pack_diagnostic.h"
#include "packs/pack_hashes.h"
#include "packs/pack_validation.h"
#include "util/echo.h"
#include "util/json.h"

namespace kiv::packs {
namespace {

using Code = DiagnosticCode;
using Severity = DiagnosticSeverity;
using Truth = SemanticTruth;
using Status = SemanticValidationStatus;

// Blocked only when a signature is required, the pack's recorded state is not Signed and the
// unsigned-fixture allowance is off; the state field is read, not verified.
bool is_blocked(const SemanticPack& pack, const ValidationOptions& options) {
  return options.require_signed_pack && pack.trust.signature_state != SignatureState::Signed &&
         !options.allow_unsigned_test_fixtures;
}

SemanticValidationResult result_base(const PackRef& pack_ref, const ValidationOptions& options) {
  SemanticValidationResult result;
  // The pack set is this single pack, identified by its content hash.
  result.pack_set_ref = {pack_ref.pack_content_hash, {pack_ref}};
  result.validation_mode = options.mode;
  return result;
}

SemanticValidationResult blocked_result(const SemanticPack& pack, const PackRef& pack_ref,
                                        const ValidationOptions& options) {
  SemanticValidationResult result = result_base(pack_ref, options);
  result.status = Status::Blocked;
  // The message passes the pack id through util::echo before putting it into the text.
  result.diagnostics.push_back(pack_diagnostic(
      {Code::PackUnsigned, Severity::Error, Truth::Invalid,
       fmt::format("Pack '{}' is unsigned but signature is required", util::echo(pack.pack_id)),
       "Sign the pack or use --allow-unsigned-for-test-fixtures"},
      pack.pack_id, pack_ref));
  return result;
}

SemanticValidationResult failed_result(const PackRef& pack_ref, const ValidationOptions& options,
                                       const std::string& error) {
  SemanticValidationResult result = result_base(pack_ref, options);
  result.status = Status::Failed;
  // The finding carries an empty pack id, so it is not tied to any pack entity.
  SemanticDiagnostic diagnostic = pack_diagnostic(
      {Code::PackSchemaMismatch, Severity::Error, Truth::Invalid,
       fmt::format("Pack self-validation failed: {}", error), "Check pack structure and retry"},
      "", pack_ref);
  // Any source reference pack_diagnostic filled in is dropped; the finding instead points at the
  // "internal" uri because it describes the validator's own failure.
  diagnostic.source_ref = SourceRef{};
  diagnostic.source_ref.uri = "internal";
  result.diagnostics.push_back(std::move(diagnostic));
  return result;
}

bool any_finding(const std::vector<SemanticDiagnostic>& findings, auto predicate) {
  return std::any_of(findings.begin(), findings.end(), predicate);
}

}  // namespace

std::string validation_input_hash(std::string_view pack_id, std::string_view source) {
  // Built by hand in a fixed key order, e.g. {"pack_id":"a/b/1","source_uri":"m.json"}, so the
  // same pair always gives the same text and the same hash.
  std::string text = "{\"pack_id\":";
  util::append_json_string(text, pack_id);
  text += ",\"source_uri\":";
  util::append_json_string(text, source);
  text += '}';
  return hash_bytes(text);
}

void sort_findings(std::vector<SemanticDiagnostic>& findings) {
  // Stable sort: findings with equal keys keep the order in which self-validation reported them.
  std::stable_sort(
      findings.begin(), findings.end(), [](const SemanticDiagnostic& a, const SemanticDiagnostic& b) {
        // Tuples compare field by field, so uri decides first and start byte only breaks ties; the
        // code is compared by its spelling, not by its enum value.
        return std::forward_as_tuple(a.source_ref.uri, a.source_ref.start_byte, spelling(a.code), a.message) <
               std::forward_as_tuple(b.source_ref.uri, b.source_ref.start_byte, spelling(b.code), b.message);
      });
  for (SemanticDiagnostic& finding : findings) {
    std::stable_sort(finding.suggestions.begin(), finding.suggestions.end(),
                     [](const Suggestion& a, const Suggestion& b) {
                       // A higher rank comes first; equal ranks fall back to label order.
                       if (a.rank != b.rank) return a.rank > b.rank;
                       return a.label < b.label;
                     });
  }
}

SemanticValidationStatus validation_status(const std::vector<SemanticDiagnostic>& findings,
                                           ValidationMode mode) {
  // With validation off the status is Passed whatever the findings say.
  if (mode == ValidationMode::Off) return Status::Passed;
  // In every other mode, any Error finding fails the run, before unknown truths are considered.
  if (any_finding(findings, [](const SemanticDiagnostic& f) { return f.severity == Severity::Error; })) {
    return Status::Failed;
  }
  if (any_finding(findings, [](const SemanticDiagnostic& f) { return f.semantic_truth == Truth::Unknown; })) {
    // Findings of unknown truth fail only in Strict mode; otherwise they make the whole status
    // Unknown.
    return mode == ValidationMode::Strict ? Status::Failed : Status::Unknown;
  }
  return Status::Passed;
}

SemanticValidationResult graph_validation_result(
    const SemanticPack& pack, const PackRef& pack_ref, std::string_view source,
    const ValidationOptions& options,
    std::expected<std::vector<SemanticDiagnostic>, std::string> self_validation) {
  // The failed path returns early, so its result has no input hash and the unsigned-fixture flag
  // is left unset.
  if (!self_validation) return failed_result(pack_ref, options, self_validation.error());
  SemanticValidationResult result = result_base(pack_ref, options);
  result.diagnostics = std::move(*self_validation);
  sort_findings(result.diagnostics);
  result.status = validation_status(result.diagnostics, options.mode);
  result.input_hash = validation_input_hash(pack.pack_id, source);
  // Records the allowance whenever it was set, even when the pack was signed and did not need it.
  result.unsigned_fixture_bypass_used = options.allow_unsigned_test_fixtures;
  return result;
}

SemanticValidationResult validate_graph_with_pack(const SemanticPack& pack, std::string_view source,
                                                  const ValidationOptions& options) {
  // The content hash is computed before the block check so the blocked result can still name the
  // pack.
  const PackRef pack_ref = pack_ref_of(pack.pack_id, compute_pack_hash(pack));
  if (is_blocked(pack, options)) return blocked_result(pack, pack_ref, options);
  // Self-validation runs only when the pack is not blocked.
  return graph_validation_result(pack, pack_ref, source, options, validate_pack(pack, pack_ref));
}

}  // namespace kiv::packs
