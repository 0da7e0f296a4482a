// The fast record reader against the shared record reader: whatever the fast one accepts,
// the shared one accepts with the same record; on valid object-form records the fast one
// does not give up. Mutated texts probe the boundary between the two.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packs/record_reader.h"
#include "packs/record_writer.h"

namespace kiv::packs {
namespace {

// Checks one text; returns whether the fast reader accepted it.
template <class Record>
bool agrees(const std::string& text) {
  // Each text is read by both readers for comparison.
  const std::optional<Record> fast = fast_read_record_json<Record>(text);
  const util::RecordResult<Record> full = full_read_record_json<Record>(text);
  // Only acceptance by the fast reader is checked: it must imply full acceptance with an equal
  // record. A fast refusal is never checked against the full reader.
  if (fast) {
    EXPECT_TRUE(full.has_value()) << "fast reader accepted what the full reader refuses: " << text << "\n"
                                  << full.error().message;
    // Skips the comparison when the full reader failed, since there is no record to dereference.
    if (full) {
      EXPECT_TRUE(*fast == *full) << text;
    }
  }
  return fast.has_value();
}

const std::string kRef =
    R"({"uri":"u","start_byte":1,"end_byte":2,"start_line":3,"start_col":4,"end_line":5,"end_col":6})";

std::string pack_text() {
  return R"( { "schema_version" : "0.3", "pack_id":"a\/b\u00e9\ud83d\ude00\n","org_id":"o","domain_id":"d",)"
         R"("pack_version":"1","meaning_version":"1","meaning_fingerprint":"f","source_graph_hash":"g",)"
         R"("build_config_hash":"b","review_manifest_hash":"r","created_at":"c",)"
         R"("generator":{"name":"n","version":"v","x":[1,-2.5e-3,{"y":null}]},)"
         R"("trust":{"approval_state":"approved","signature_state":"signed","signed_by":null,"signature":"s"},)"
         R"("concepts":[{"id":"é","canonical_name":"C","kind":"unit","status":"external_only",)"
         R"("definition":{"text":"t","definition_hash":"","decision_ref":""},"owner":"",)"
         R"("source_refs":[)" +
         kRef +
         R"(],"examples":["b","a"]}],)"
         R"("relations":[{"id":"r","predicate":"p","subject_id":"s","object_id":"o","cardinality":"1"}],)"
         R"("metrics":[{"id":"m","name":"M","dimension_id":null}],"dimensions":[],"units":[],)"
         R"("aliases":[{"alias":"A","normalized_alias":"a","target_concept_id":"é","status":"ambiguous",)"
         R"("decision_ref":"","source_ref":)" +
         kRef + R"(}],"mapping_rules":[],"compatibility":{"replaces_pack_ids":["z"]},"extra":true}  )";
}

TEST(PacksFastReader, AcceptsValidRecordsLikeTheFullReader) {
  EXPECT_TRUE(agrees<SemanticPack>(pack_text()));
  EXPECT_TRUE(
      agrees<SourceRef>(R"({"uri":"","start_byte":18446744073709551615,"end_byte":0,"start_line":4294967295,)"
                        R"("start_col":0,"end_line":0,"end_col":0})"));
  EXPECT_TRUE(
      agrees<PackRef>(R"({"pack_id":"p","pack_content_hash":"","path_or_uri":"","priority":-2147483648})"));
  EXPECT_TRUE(agrees<ValidationOptions>("{}"));
  // 126 nested arrays are still accepted; the next test shows 128 makes the fast reader give up.
  EXPECT_TRUE(agrees<ValidationOptions>(R"({"mode":"strict","u":)" + std::string(126, '[') +
                                        std::string(126, ']') + "}"));
  EXPECT_TRUE(agrees<ValidationOptions>(
      R"({"u":1e308,"v":123456789012345678901234567890,"w":-0.0e+1,"x":"\u0000"})"));
}

TEST(PacksFastReader, GivesUpWhereTheFullReaderRefusesOrDecidesOtherwise) {
  // Cases include deeper nesting, out-of-range exponents, malformed numbers, lone or mismatched
  // surrogates, bad escapes, invalid UTF-8, a raw tab, a byte-order mark, trailing commas or text,
  // wrong types or casing, duplicate keys, an array form, truncated literals and empty input. Only
  // fast refusal is asserted.
  const std::string cases[] = {
      R"({"u":)" + std::string(128, '[') + std::string(128, ']') + "}",
      R"({"u":1e400})",
      R"({"u":1e-400})",
      R"({"u":01})",
      R"({"u":1.})",
      R"({"u":-})",
      R"({"u":"\ud800"})",
      R"({"u":"\udc00"})",
      R"({"u":"\ud800\u0041"})",
      R"({"u":"\x"})",
      "{\"u\":\"\xff\"}",
      "{\"u\":\"\xed\xa0\x80\"}",
      "{\"u\":\"\xc0\xaf\"}",
      "{\"u\":\"a\tb\"}",
      "\xef\xbb\xbf{}",
      R"({"u":[1,]})",
      R"({"u":{"a":1,}})",
      R"({"mode":"warn",})",
      R"({"mode":"warn"} x)",
      R"({"mode":null})",
      R"({"mode":"warn","mode":"off"})",
      R"({"mode":"Warn"})",
      R"({"require_signed_pack":1})",
      R"(["warn","warning","warn",false,false])",
      R"({"u":tru})",
      R"({"u":nul})",
      "{\"u\":\"",
      "{",
      "",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(agrees<ValidationOptions>(text)) << text;
  }
  // Values the fast reader refuses for a typed field.
  for (const char* value : {"-0", "-1", "1.0", "1e0", "4294967296", "\"1\"", "null", "01"}) {
    // Rank must be a plain non-negative integer fitting in 32 bits: signs, fractions, exponents,
    // leading zeros, strings and null are all refused.
    EXPECT_FALSE(agrees<Suggestion>(std::string(R"({"label":"l","rank":)") + value + "}")) << value;
  }
}

TEST(PacksFastReader, MutatedTextsNeverMakeTheReadersDisagree) {
  // The second seed is the writer's re-serialization of the parsed pack, so mutations start from
  // both the hand-written and the written form.
  const std::string seeds[] = {pack_text(), write_record_json(*read_record_json<SemanticPack>(pack_text()))};
  // The alphabet holds JSON punctuation, digits and literal letters, plus multi-byte, invalid and
  // control bytes.
  const std::string alphabet = std::string("{}[]:,\"\\/ -+.0123456789eEtrufalsn") + "\xc3\xa9\xff\x01";
  // A fixed seed makes each run mutate the same way.
  std::mt19937 random(12345);
  size_t accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[round % 2];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        default:
          // Duplicates the next 0 to 11 bytes in place, which can repeat keys or nest values.
          text.insert(at, text.substr(at, random() % 12));
          break;
      }
    }
    // agrees asserts on every mutated text; only acceptances are counted.
    if (agrees<SemanticPack>(text)) ++accepted;
  }
  // Some mutations (inside strings, or of unknown values) keep the text valid.
  EXPECT_GT(accepted, 50u);
}

}  // namespace
}  // namespace kiv::packs
