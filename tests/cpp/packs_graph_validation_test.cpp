// Graph validation internals that packs built by the system never reach: findings from
// several sources and with suggestions, the failed path, and the status table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/graph_validation.h"
#include "packs/pack_diagnostic.h"
#include "packs/record_writer.h"

namespace kiv::packs {
namespace {

// Sets only the fields the ordering tests vary: source URI, start byte, code, message and
// suggestions. Every other field keeps its default, so those defaults are equal and never decide
// an order.
SemanticDiagnostic finding(std::string uri, uint64_t start_byte, DiagnosticCode code, std::string message,
                           std::vector<Suggestion> suggestions = {}) {
  SemanticDiagnostic diagnostic;
  diagnostic.source_ref.uri = std::move(uri);
  diagnostic.source_ref.start_byte = start_byte;
  diagnostic.code = code;
  diagnostic.message = std::move(message);
  diagnostic.suggestions = std::move(suggestions);
  return diagnostic;
}

// The expected order shows each sort key. URIs compare bytewise, so "B" precedes "a". Start bytes
// compare as numbers, so 9 precedes 10 even though "10" sorts before "9" as text. Codes compare by
// spelling rather than enum value, so alias_conflict precedes unknown_concept at a9. The message
// breaks the last tie, "a" before "z".
TEST(PacksGraphValidation, SortsFindingsByUriStartCodeSpellingAndMessage) {
  std::vector<SemanticDiagnostic> findings = {
      finding("b", 0, DiagnosticCode::UnknownConcept, "m"),
      finding("a", 10, DiagnosticCode::UnknownConcept, "m"),
      finding("a", 9, DiagnosticCode::UnknownConcept, "z"),
      finding("a", 9, DiagnosticCode::AliasConflict, "z"),  // "alias_conflict" sorts first by spelling
      finding("a", 9, DiagnosticCode::UnknownConcept, "a"),
      finding("B", 99, DiagnosticCode::UnknownConcept, "m"),
  };
  sort_findings(findings);
  std::vector<std::string> order;
  for (const auto& f : findings) {
    // The fields are joined without separators; the chosen values still keep every joined key
    // distinct.
    order.push_back(f.source_ref.uri + std::to_string(f.source_ref.start_byte) +
                    std::string(spelling(f.code)) + f.message);
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"B99unknown_conceptm", "a9alias_conflictz", "a9unknown_concepta",
                                      "a9unknown_conceptz", "a10unknown_conceptm", "b0unknown_conceptm"}));
}

// Suggestions inside a finding are sorted as well: higher rank first, then label ascending. Both
// rank-5 entries ("a", then "c") therefore precede the rank-1 entries ("a", then "b").
TEST(PacksGraphValidation, SortsSuggestionsByRankDescendingThenLabel) {
  std::vector<SemanticDiagnostic> findings = {
      finding("a", 0, DiagnosticCode::AmbiguousConcept, "m", {{"b", 1}, {"c", 5}, {"a", 1}, {"a", 5}})};
  sort_findings(findings);
  EXPECT_EQ(findings[0].suggestions, (std::vector<Suggestion>{{"a", 5}, {"c", 5}, {"a", 1}, {"b", 1}}));
}

TEST(PacksGraphValidation, StatusTable) {
  using Mode = ValidationMode;
  using Status = SemanticValidationStatus;
  // Builds a one-finding list with only severity and semantic truth set, the two fields this table
  // varies.
  auto with = [](DiagnosticSeverity severity, SemanticTruth truth) {
    SemanticDiagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.semantic_truth = truth;
    return std::vector<SemanticDiagnostic>{diagnostic};
  };
  const auto error_valid = with(DiagnosticSeverity::Error, SemanticTruth::Valid);
  const auto info_unknown = with(DiagnosticSeverity::Info, SemanticTruth::Unknown);
  const auto hint_invalid = with(DiagnosticSeverity::Hint, SemanticTruth::Invalid);
  // Off passes even an Error finding, while Warn fails on it. An Info finding with Unknown truth
  // gives Unknown under Warn but Failed under Strict. A Hint with Invalid truth still passes under
  // Strict, and so does an empty list.
  EXPECT_EQ(validation_status(error_valid, Mode::Off), Status::Passed);
  EXPECT_EQ(validation_status(error_valid, Mode::Warn), Status::Failed);
  EXPECT_EQ(validation_status(info_unknown, Mode::Warn), Status::Unknown);
  EXPECT_EQ(validation_status(info_unknown, Mode::Strict), Status::Failed);
  EXPECT_EQ(validation_status(hint_invalid, Mode::Strict), Status::Passed);
  EXPECT_EQ(validation_status({}, Mode::Strict), Status::Passed);
}

// A hash-computation error passed as std::unexpected becomes a failed result even in Off mode. It
// yields one pack_schema_mismatch error whose message prefixes the error text, with the fixed
// "internal" source URI and zeroed positions. The pack set is built from the single pack_ref, and
// its merged hash is that pack's content hash. The "src" argument appears nowhere in the output,
// and the unsigned-fixture bypass is reported unused although it is allowed.
TEST(PacksGraphValidation, FailedSelfValidationBecomesOneFinding) {
  SemanticPack pack;
  pack.pack_id = "o/d/1";
  const PackRef pack_ref = pack_ref_of(pack.pack_id, "sha256:x");
  ValidationOptions options;
  options.mode = ValidationMode::Off;
  options.allow_unsigned_test_fixtures = true;
  const SemanticValidationResult result =
      graph_validation_result(pack, pack_ref, "src", options,
                              std::unexpected(std::string("failed to serialize pack for hash computation")));
  EXPECT_EQ(
      write_record_json(result),
      R"({"status":"failed","diagnostics":[{"code":"pack_schema_mismatch","severity":"error",)"
      R"("semantic_truth":"invalid","message":"Pack self-validation failed: failed to serialize pack for hash )"
      R"(computation","source_ref":{"uri":"internal","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,)"
      R"("end_line":0,"end_col":0},"pack_ref":{"pack_id":"o/d/1","pack_content_hash":"sha256:x",)"
      R"("path_or_uri":"pack://o/d/1","priority":0},"suggestions":[],"recoverability_hint":"Check pack )"
      R"(structure and retry"}],"pack_set_ref":{"merged_pack_hash":"sha256:x","pack_refs":[{"pack_id":"o/d/1",)"
      R"("pack_content_hash":"sha256:x","path_or_uri":"pack://o/d/1","priority":0}]},"input_hash":"",)"
      R"("validation_mode":"off","expected_hashes":[],"unsigned_fixture_bypass_used":false,)"
      R"("first_approved_version_bypass_used":false})");
}

// The source URI holds a newline and a quote, so the digest also pins how the pair is escaped
// before hashing.
TEST(PacksGraphValidation, InputHashOfTheCanonicalPair) {
  // SHA-256 of {"pack_id":"p","source_uri":"s\n\""}, computed with Python's hashlib.
  EXPECT_EQ(validation_input_hash("p", "s\n\""),
            "sha256:95a6f5f596a417bef9b25bc373d1e2f03333ac4fbc77d502b20d2e94db296785");
}

}  // namespace
}  // namespace kiv::packs
