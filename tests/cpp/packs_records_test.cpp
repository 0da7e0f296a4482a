// Pack records read from and written to JSON: byte-exact round trips, defaults, omitted
// optional fields, and the reader's error texts.
#include <gtest/gtest.h>

#include <string>

#include "packs/record_reader.h"
#include "packs/record_writer.h"

namespace kiv::packs {
namespace {

// A pack as the system writes it: declared field order, every optional field present
// somewhere.
constexpr const char* kFullPack =
    R"({"schema_version":"0.3","pack_id":"acme/sales/1.0.0","org_id":"acme","domain_id":"sales",)"
    R"("pack_version":"1.0.0","meaning_version":"1.0.0","meaning_fingerprint":"sha256:ff",)"
    R"("source_graph_hash":"sha256:aa","build_config_hash":"sha256:bb","review_manifest_hash":"sha256:cc",)"
    R"("created_at":"2024-05-01T12:00:00+00:00","generator":{"name":"kiv-core","version":"0.3"},)"
    R"("trust":{"approval_state":"approved","signature_state":"signed","signed_by":"ops",)"
    R"("signature_alg":"ed25519","signature":"c2ln"},)"
    R"("concepts":[{"id":"c1","canonical_name":"Customer","kind":"external","status":"external_only",)"
    R"("definition":{"text":"A buyer \"quoted\"\n","definition_hash":"","decision_ref":"D-1"},"owner":"",)"
    R"("source_refs":[{"uri":"file:///m.kiv","start_byte":18446744073709551615,"end_byte":2,)"
    R"("start_line":4294967295,"start_col":0,"end_line":1,"end_col":9}],"examples":["é","a"],)"
    R"("counterexamples":["x"],"allowed_predicates":["owns"],"valid_contexts":["retail"]}],)"
    R"("relations":[{"id":"r1","predicate":"owns","subject_id":"c1","object_id":"c1","cardinality":"1..n",)"
    R"("source_refs":[]}],)"
    R"("metrics":[{"id":"m1","name":"Revenue","dimension_id":"d1","unit_id":"u1","source_refs":[]}],)"
    R"("dimensions":[{"id":"d1","name":"Currency","source_refs":[]}],)"
    R"("units":[{"id":"u1","symbol":"EUR","dimension_id":"d1","source_refs":[]}],)"
    R"("aliases":[{"alias":"Client","normalized_alias":"Client","target_concept_id":"c1","status":"blocked",)"
    R"("confidence":"0.9","decision_ref":"D-2","source_ref":{"uri":"u","start_byte":0,"end_byte":0,)"
    R"("start_line":0,"start_col":0,"end_line":0,"end_col":0}}],)"
    R"("mapping_rules":[{"id":"mr1","source_term":"cust","target_concept_id":"c1","confidence":"high",)"
    R"("decision_ref":"D-3"}],)"
    R"("compatibility":{"glimmerwold_min_version":"0.3","glimmerwold_max_version":"0.9",)"
    R"("lsp_min_version":"1.0","deprecated_after":"2025-01-01","retired_after":"2026-01-01",)"
    R"("replaces_pack_ids":["b","a"]}})";

// Turns a read failure into text starting with "error: ", so a failed read shows its reason as the
// mismatching value.
template <class Record>
std::string round_trip(const std::string& text) {
  auto record = read_record_json<Record>(text);
  if (!record) return "error: " + record.error().message;
  return write_record_json(*record);
}

// Returns the reader's message, or "no error" when the text parses, so an unexpected success still
// fails the comparison readably.
template <class Record>
std::string read_error(const std::string& text) {
  auto record = read_record_json<Record>(text);
  return record ? std::string("no error") : record.error().message;
}

TEST(PacksRecords, FullPackRoundTripsByteForByte) {
  // Byte-exact means the writer reproduces the declared field order, the \" and \n escapes and the
  // raw é. It must also keep the u64 and u32 maxima in the source ref and every optional field
  // present in kFullPack.
  EXPECT_EQ(round_trip<SemanticPack>(kFullPack), kFullPack);
}

TEST(PacksRecords, OtherRecordsRoundTrip) {
  // Exercises limits and optionals outside the pack: priority at the i32 minimum, rank at the u32
  // maximum, and one expected hash without actual_hash, which stays omitted. A trailing
  // evidence_ref is included as well.
  const std::string result =
      R"({"status":"unknown","diagnostics":[{"code":"ambiguous_alias_group","severity":"hint",)"
      R"("semantic_truth":"unknown","message":"m","source_ref":{"uri":"u","start_byte":1,"end_byte":2,)"
      R"("start_line":3,"start_col":4,"end_line":5,"end_col":6},"pack_ref":{"pack_id":"p",)"
      R"("pack_content_hash":"h","path_or_uri":"pack://p","priority":-2147483648},)"
      R"("suggestions":[{"label":"c1","rank":4294967295}],"recoverability_hint":""}],)"
      R"("pack_set_ref":{"merged_pack_hash":"h","pack_refs":[]},"input_hash":"","validation_mode":"strict",)"
      R"("expected_hashes":[{"path":"a","expected_hash":"x","actual_hash":"y","matched":false},)"
      R"({"path":"b","expected_hash":"x","matched":true}],"unsigned_fixture_bypass_used":true,)"
      R"("first_approved_version_bypass_used":false,"evidence_ref":"ev"})";
  EXPECT_EQ(round_trip<SemanticValidationResult>(result), result);

  // Every option differs from the defaults shown in the next test.
  const std::string options =
      R"({"mode":"off","unknown_concept_policy":"error","deprecated_policy":"error_in_strict",)"
      R"("require_signed_pack":true,"allow_unsigned_test_fixtures":true})";
  EXPECT_EQ(round_trip<ValidationOptions>(options), options);

  // Nests kFullPack as previous_pack, so the nested pack must also be written back byte for byte.
  // The review record carries all three definition hashes.
  const std::string input =
      R"({"org_id":"o","domain_id":"d","pack_version":"1","meaning_version":"1","approval":"rejected",)"
      R"("concepts":[],"relations":[],"metrics":[],"dimensions":[],"units":[],"aliases":[],"mapping_rules":[],)"
      R"("review_records":[{"decision_id":"R1","subject_type":"concept","subject_id":"c1",)"
      R"("decision":"minor_amendment_no_semantic_change","rationale":"r","reviewer":"me",)"
      R"("reviewed_at":"t","definition_hash":"h1","previous_definition_hash":"h0","new_definition_hash":"h2"}],)"
      R"("previous_pack":)" +
      std::string(kFullPack) + R"(,"allow_first_approved_version":true,"source_graph_hash":"g"})";
  EXPECT_EQ(round_trip<PackBuildInput>(input), input);
}

TEST(PacksRecords, DefaultsAreFilledAndAlwaysWritten) {
  // Missing array fields read as empty and are always written, here source_refs through
  // valid_contexts.
  EXPECT_EQ(round_trip<ConceptDef>(
                R"({"id":"c","canonical_name":"C","kind":"entity","status":"active",)"
                R"("definition":{"text":"","definition_hash":"","decision_ref":""},"owner":"o"})"),
            R"({"id":"c","canonical_name":"C","kind":"entity","status":"active",)"
            R"("definition":{"text":"","definition_hash":"","decision_ref":""},"owner":"o","source_refs":[],)"
            R"("examples":[],"counterexamples":[],"allowed_predicates":[],"valid_contexts":[]})");
  // Compatibility fills only the min version and the replaced ids; its other fields are optional
  // and stay out.
  EXPECT_EQ(round_trip<CompatibilityInfo>("{}"), R"({"glimmerwold_min_version":"","replaces_pack_ids":[]})");
  // The defaults are mode warn, unknown concepts as warnings, deprecated as warn, and both
  // booleans false.
  EXPECT_EQ(round_trip<ValidationOptions>("{}"),
            R"({"mode":"warn","unknown_concept_policy":"warning","deprecated_policy":"warn",)"
            R"("require_signed_pack":false,"allow_unsigned_test_fixtures":false})");
  // A diagnostic without suggestions is written with an empty suggestions array in its declared
  // place.
  EXPECT_EQ(
      round_trip<SemanticDiagnostic>(
          R"({"code":"pack_unsigned","severity":"error","semantic_truth":"invalid","message":"m",)"
          R"("source_ref":{"uri":"","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,)"
          R"("end_col":0},"pack_ref":{"pack_id":"p","pack_content_hash":"","path_or_uri":"","priority":0},)"
          R"("recoverability_hint":"h"})"),
      R"({"code":"pack_unsigned","severity":"error","semantic_truth":"invalid","message":"m",)"
      R"("source_ref":{"uri":"","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,)"
      R"("end_col":0},"pack_ref":{"pack_id":"p","pack_content_hash":"","path_or_uri":"","priority":0},)"
      R"("suggestions":[],"recoverability_hint":"h"})");
}

TEST(PacksRecords, AbsentAndNullOptionalFieldsAreOmitted) {
  // The writer follows declared order, approval_state first, whatever the input order; absent
  // signature fields stay absent.
  EXPECT_EQ(round_trip<PackTrust>(R"({"signature_state":"unsigned","approval_state":"candidate"})"),
            R"({"approval_state":"candidate","signature_state":"unsigned"})");
  // An explicit null reads the same as an absent key.
  EXPECT_EQ(round_trip<PackTrust>(
                R"({"approval_state":"candidate","signature_state":"unsigned","signature":null})"),
            R"({"approval_state":"candidate","signature_state":"unsigned"})");
}

TEST(PacksRecords, ReorderedKeysAndUnknownKeysGiveTheCanonicalFieldOrder) {
  // Unknown keys are skipped whole, nested values included. Known fields come out in declared
  // order, and the absent optional confidence is omitted.
  EXPECT_EQ(round_trip<MappingRuleDef>(
                R"({"decision_ref":"D","extra":{"deep":[1,2,{"x":null}]},"target_concept_id":"c","id":"m",)"
                R"("source_term":"t"})"),
            R"({"id":"m","source_term":"t","target_concept_id":"c","decision_ref":"D"})");
}

// Positions are 1-based columns of the offending token's last character. In the duplicate case the
// repeated "approval_state" key spans columns 31 to 46, and in the variant case "Unsigned" with
// its quotes spans 49 to 58. A missing field points at the closing brace, as in "{}" at column 2.
TEST(PacksRecords, ReaderErrorsNameTheFieldOrValue) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "missing field `schema_version` at line 1 column 2"},
      {R"({"approval_state":"candidate","approval_state":"approved","signature_state":"unsigned"})",
       "duplicate field `approval_state` at line 1 column 46"},
      {R"({"approval_state":"candidate","signature_state":"Unsigned"})",
       "unknown variant `Unsigned`, expected one of `unsigned`, `signed`, `invalid_signature` at line 1 "
       "column 58"},
      {R"({"approval_state":"candidate","signature_state":"unsigned","signed_by":7})",
       "invalid type: integer `7`, expected a string at line 1 column 72"},
  };
  // The empty object fails on schema_version. Together with severity below, where source_ref and
  // pack_ref are also missing, this shows that the earliest missing field in declared order is the
  // one reported.
  EXPECT_EQ(read_error<SemanticPack>(cases[0].text), cases[0].message);
  for (size_t i = 1; i < std::size(cases); ++i) {
    EXPECT_EQ(read_error<PackTrust>(cases[i].text), cases[i].message) << cases[i].text;
  }
  // Variant names are matched case-sensitively, and the message lists the accepted spellings.
  EXPECT_EQ(
      read_error<ConceptDef>(R"({"id":"c","canonical_name":"C","kind":"entity","status":"ExternalOnly"})"),
      "unknown variant `ExternalOnly`, expected one of `active`, `proposed`, `deprecated`, `rejected`, "
      "`external_only` at line 1 column 70");
  // Numeric limits follow the field width. start_line is u32, so 4294967296 is one past its
  // maximum, and a negative start_byte fails as u64. priority is i32, so 2147483648 overflows it
  // by one.
  EXPECT_EQ(read_error<SourceRef>(R"({"uri":"u","start_byte":0,"end_byte":0,"start_line":4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 62");
  EXPECT_EQ(read_error<SourceRef>(R"({"uri":"u","start_byte":-1})"),
            "invalid value: integer `-1`, expected u64 at line 1 column 26");
  EXPECT_EQ(
      read_error<SemanticDiagnostic>(R"({"code":"pack_unsigned","semantic_truth":"invalid","message":"m"})"),
      "missing field `severity` at line 1 column 65");
  EXPECT_EQ(
      read_error<PackRef>(R"({"pack_id":"p","pack_content_hash":"","path_or_uri":"","priority":2147483648})"),
      "invalid value: integer `2147483648`, expected i32 at line 1 column 76");
  // A string where an array is expected is a type error, and the message quotes the string value.
  EXPECT_EQ(read_error<CompatibilityInfo>(R"({"replaces_pack_ids":"a"})"),
            "invalid type: string \"a\", expected a sequence at line 1 column 24");
}

}  // namespace
}  // namespace kiv::packs
