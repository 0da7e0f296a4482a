// Canonical JSON, the canonical order of pack arrays and the five pack hashes. Expected
// texts and digests were computed independently with Python's json (sorted keys, compact
// separators) and hashlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "packs/canonical_json.h"
#include "packs/pack_hashes.h"
#include "packs/pack_order.h"
#include "packs/record_reader.h"
#include "util/json.h"

namespace kiv::packs {
namespace {

// Input pack with every sortable array out of canonical order: concepts c2 before c1, source refs
// unsorted within each concept, examples and allowed predicates reversed, and two "x" aliases with
// blocked listed before approved. The trust block is signed, and created_at and
// review_manifest_hash are set, so the canonical text can show them blanked. One example is a
// non-ASCII character and one is a newline.
constexpr const char* kPack =
    R"json({"schema_version":"0.3","pack_id":"o/d/1","org_id":"o","domain_id":"d","pack_version":"1","meaning_v)json"
    R"json(ersion":"1.0.0","meaning_fingerprint":"F","source_graph_hash":"G","build_config_hash":"B","review_ma)json"
    R"json(nifest_hash":"R","created_at":"2024-01-01T00:00:00+00:00","generator":{"name":"kiv-core","version":")json"
    R"json(0.3"},"trust":{"approval_state":"approved","signature_state":"signed","signed_by":"me","signature_al)json"
    R"json(g":"ed25519","signature":"S"},"concepts":[{"id":"c2","canonical_name":"Two","kind":"entity","status")json"
    R"json(:"active","definition":{"text":"Text of c2","definition_hash":"","decision_ref":"D"},"owner":"o","so)json"
    R"json(urce_refs":[{"uri":"b","start_byte":2,"end_byte":1,"start_line":1,"start_col":2,"end_line":3,"end_co)json"
    R"json(l":4},{"uri":"a","start_byte":9,"end_byte":9,"start_line":1,"start_col":2,"end_line":3,"end_col":4},)json"
    R"json({"uri":"b","start_byte":1,"end_byte":5,"start_line":1,"start_col":2,"end_line":3,"end_col":4}],"exam)json"
    R"json(ples":["b","a"],"counterexamples":[],"allowed_predicates":["z","y"],"valid_contexts":[]},{"id":"c1",)json"
    R"json("canonical_name":"One","kind":"entity","status":"deprecated","definition":{"text":"Text of c1","defi)json"
    R"json(nition_hash":"","decision_ref":"D"},"owner":"o","source_refs":[{"uri":"b","start_byte":2,"end_byte":)json"
    R"json(1,"start_line":1,"start_col":2,"end_line":3,"end_col":4},{"uri":"a","start_byte":9,"end_byte":9,"sta)json"
    R"json(rt_line":1,"start_col":2,"end_line":3,"end_col":4},{"uri":"b","start_byte":1,"end_byte":5,"start_lin)json"
    R"json(e":1,"start_col":2,"end_line":3,"end_col":4}],"examples":["é","\n"],"counterexamples":[],"allowed_pr)json"
    R"json(edicates":["z","y"],"valid_contexts":[]}],"relations":[],"metrics":[{"id":"m","name":"M","unit_id":")json"
    R"json(u","source_refs":[]}],"dimensions":[],"units":[],"aliases":[{"alias":"x","normalized_alias":"x","tar)json"
    R"json(get_concept_id":"c1","status":"blocked","decision_ref":"","source_ref":{"uri":"z","start_byte":0,"en)json"
    R"json(d_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0}},{"alias":"x","normalized_alias":"x)json"
    R"json(","target_concept_id":"c1","status":"approved","decision_ref":"","source_ref":{"uri":"z","start_byte)json"
    R"json(":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0}},{"alias":"A","normalized_al)json"
    R"json(ias":"A","target_concept_id":"c2","status":"approved","decision_ref":"","source_ref":{"uri":"z","sta)json"
    R"json(rt_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0}}],"mapping_rules":[],)json"
    R"json("compatibility":{"glimmerwold_min_version":"0.3","replaces_pack_ids":["b","a"]}})json";

// Expected content text for kPack. Keys are sorted at every level, concepts by id, and source refs
// by URI then start byte (a:9, b:1, b:2). Examples and predicates are sorted bytewise, so "\n"
// precedes "é", and aliases put "A" before "x" and approved before blocked. created_at and
// review_manifest_hash are emptied, and trust keeps only approval_state with signature_state set
// to unsigned. replaces_pack_ids keeps its input order ["b","a"].
constexpr const char* kPackCanonical =
    R"json({"aliases":[{"alias":"A","decision_ref":"","normalized_alias":"A","source_ref":{"end_byte":0,"end_co)json"
    R"json(l":0,"end_line":0,"start_byte":0,"start_col":0,"start_line":0,"uri":"z"},"status":"approved","target)json"
    R"json(_concept_id":"c2"},{"alias":"x","decision_ref":"","normalized_alias":"x","source_ref":{"end_byte":0,)json"
    R"json("end_col":0,"end_line":0,"start_byte":0,"start_col":0,"start_line":0,"uri":"z"},"status":"approved",)json"
    R"json("target_concept_id":"c1"},{"alias":"x","decision_ref":"","normalized_alias":"x","source_ref":{"end_b)json"
    R"json(yte":0,"end_col":0,"end_line":0,"start_byte":0,"start_col":0,"start_line":0,"uri":"z"},"status":"blo)json"
    R"json(cked","target_concept_id":"c1"}],"build_config_hash":"B","compatibility":{"glimmerwold_min_version":)json"
    R"json("0.3","replaces_pack_ids":["b","a"]},"concepts":[{"allowed_predicates":["y","z"],"canonical_name":"O)json"
    R"json(ne","counterexamples":[],"definition":{"decision_ref":"D","definition_hash":"","text":"Text of c1"},)json"
    R"json("examples":["\n","é"],"id":"c1","kind":"entity","owner":"o","source_refs":[{"end_byte":9,"end_col":4)json"
    R"json(,"end_line":3,"start_byte":9,"start_col":2,"start_line":1,"uri":"a"},{"end_byte":5,"end_col":4,"end_)json"
    R"json(line":3,"start_byte":1,"start_col":2,"start_line":1,"uri":"b"},{"end_byte":1,"end_col":4,"end_line":)json"
    R"json(3,"start_byte":2,"start_col":2,"start_line":1,"uri":"b"}],"status":"deprecated","valid_contexts":[]})json"
    R"json(,{"allowed_predicates":["y","z"],"canonical_name":"Two","counterexamples":[],"definition":{"decision)json"
    R"json(_ref":"D","definition_hash":"","text":"Text of c2"},"examples":["a","b"],"id":"c2","kind":"entity",")json"
    R"json(owner":"o","source_refs":[{"end_byte":9,"end_col":4,"end_line":3,"start_byte":9,"start_col":2,"start)json"
    R"json(_line":1,"uri":"a"},{"end_byte":5,"end_col":4,"end_line":3,"start_byte":1,"start_col":2,"start_line")json"
    R"json(:1,"uri":"b"},{"end_byte":1,"end_col":4,"end_line":3,"start_byte":2,"start_col":2,"start_line":1,"ur)json"
    R"json(i":"b"}],"status":"active","valid_contexts":[]}],"created_at":"","dimensions":[],"domain_id":"d","ge)json"
    R"json(nerator":{"name":"kiv-core","version":"0.3"},"mapping_rules":[],"meaning_fingerprint":"F","meaning_v)json"
    R"json(ersion":"1.0.0","metrics":[{"id":"m","name":"M","source_refs":[],"unit_id":"u"}],"org_id":"o","pack_)json"
    R"json(id":"o/d/1","pack_version":"1","relations":[],"review_manifest_hash":"","schema_version":"0.3","sour)json"
    R"json(ce_graph_hash":"G","trust":{"approval_state":"approved","signature_state":"unsigned"},"units":[]})json";

// Parses kPack anew on every call, so each test mutates its own copy.
SemanticPack small_pack() {
  auto pack = read_record_json<SemanticPack>(kPack);
  EXPECT_TRUE(pack.has_value()) << pack.error().message;
  return *pack;
}

TEST(PacksCanonicalJson, SortsKeysBytewiseAndKeepsArrayOrder) {
  // Only keys move; the examples array keeps ["b","a"] because canonical_json leaves arrays in
  // order, while the pack-level canonical text does the array sorting.
  auto value = util::parse_json(R"({"text":"A","examples":["b","a"],"status":"active"})");
  EXPECT_EQ(canonical_json(*value), R"({"examples":["b","a"],"status":"active","text":"A"})");
  // Bytewise key order puts the uppercase "B" first, and a key sorts before any longer key it
  // prefixes, so "a" comes before "ab".
  EXPECT_EQ(canonical_json(*util::parse_json(R"({"ab":1,"a":2,"B":3})")), R"({"B":3,"a":2,"ab":1})");
  EXPECT_EQ(canonical_json(*util::parse_json("[\"line\\nbreak \\u00e9 / \\u001f\"]")),
            "[\"line\\nbreak \xc3\xa9 / \\u001f\"]");
  // hash_bytes returns "sha256:" followed by the lowercase hex SHA-256 digest; "abc" gives the
  // well-known test vector.
  EXPECT_EQ(hash_bytes("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // build_config_hash equals the hash of the canonical empty object, the text {}.
  EXPECT_EQ(hash_value(*util::parse_json("{}")), build_config_hash());
}

TEST(PacksContentHash, CanonicalTextBlanksSignatureAndTimeAndSortsArrays) {
  // The digest was computed independently, so any change to the canonical text, even a single byte
  // of spacing, breaks the second check.
  EXPECT_EQ(content_canonical_json(small_pack()), kPackCanonical);
  EXPECT_EQ(compute_pack_hash(small_pack()),
            "sha256:266076bd5c7414aa242edb56c2cc4c8a21329c25ada38625a2df1974b1df98df");
}

TEST(PacksContentHash, IgnoresOrderSignatureAndCreationTime) {
  // Every change below touches only something the canonical text sorts or blanks: array order at
  // three levels, all signature fields including removing signed_by, the creation time and the
  // review manifest hash.
  const std::string expected = compute_pack_hash(small_pack());
  SemanticPack pack = small_pack();
  std::reverse(pack.concepts.begin(), pack.concepts.end());
  std::reverse(pack.aliases.begin(), pack.aliases.end());
  std::reverse(pack.concepts[0].examples.begin(), pack.concepts[0].examples.end());
  std::reverse(pack.concepts[1].source_refs.begin(), pack.concepts[1].source_refs.end());
  pack.trust.signature_state = SignatureState::InvalidSignature;
  pack.trust.signature = "other";
  pack.trust.signed_by.reset();
  pack.created_at = "2030-01-01T00:00:00+00:00";
  pack.review_manifest_hash = "sha256:00";
  EXPECT_EQ(compute_pack_hash(pack), expected);
}

TEST(PacksContentHash, ChangesWithEveryOtherField) {
  const std::string original = compute_pack_hash(small_pack());
  // Applies one mutation to a fresh pack, so each comparison differs from the original in a single
  // field.
  auto changed = [](auto mutate) {
    SemanticPack pack = small_pack();
    mutate(pack);
    return compute_pack_hash(pack);
  };
  // Approval state survives in the canonical trust block, unlike signature state, so changing it
  // changes the hash.
  EXPECT_NE(changed([](SemanticPack& p) { p.trust.approval_state = ApprovalState::Candidate; }), original);
  EXPECT_NE(changed([](SemanticPack& p) { p.meaning_fingerprint = "other"; }), original);
  EXPECT_NE(changed([](SemanticPack& p) { p.concepts[0].owner = "someone"; }), original);
  // Resetting an optional field drops its key from the canonical text, so absent and present
  // values hash differently.
  EXPECT_NE(changed([](SemanticPack& p) { p.metrics[0].unit_id.reset(); }), original);
  // Replaced pack ids keep their order, so reordering them is a change.
  EXPECT_NE(changed([](SemanticPack& p) {
              std::swap(p.compatibility.replaces_pack_ids[0], p.compatibility.replaces_pack_ids[1]);
            }),
            original);
}

// The relations differ only in their second and third fields; the two whose second field is "a"
// come first, still in the order s2 then s3. Both units have the id "u", so the next field decides
// and "kg" comes before "m".
TEST(PacksCanonicalOrder, SortsByEachArraysKeysStably) {
  SemanticPack pack;
  pack.relations = {
      {"r", "b", "s1", "o", {}, {}}, {"r", "a", "s2", "o", {}, {}}, {"r", "a", "s3", "o", {}, {}}};
  pack.units = {{"u", "m", "d1", {}}, {"u", "kg", "d2", {}}};
  // The AliasDef braces set alias to name and normalized_alias to key, so the expected string at
  // the end reads back the names.
  auto alias = [](std::string key, std::string target, AliasStatus status, std::string name) {
    return AliasDef{std::move(name), std::move(key), std::move(target), status, {}, "", {}};
  };
  pack.aliases = {alias("k", "c", AliasStatus::Blocked, "1"), alias("k", "c", AliasStatus::Approved, "2"),
                  alias("k", "b", AliasStatus::Ambiguous, "3"), alias("K", "z", AliasStatus::Blocked, "4"),
                  alias("k", "c", AliasStatus::Approved, "5")};
  sort_pack(pack);
  EXPECT_EQ(pack.relations[0].subject_id, "s2");
  EXPECT_EQ(pack.relations[1].subject_id, "s3");
  EXPECT_EQ(pack.units[0].symbol, "kg");
  std::string alias_order;
  for (const AliasDef& item : pack.aliases) alias_order += item.alias;
  // Trace: "K" sorts before "k" bytewise, giving 4 first. Among the "k" keys, target "b" precedes
  // "c", giving 3. The two approved k-to-c aliases come next, 2 then 5, ahead of the blocked one,
  // 1.
  EXPECT_EQ(alias_order, "43251");
}

TEST(PacksDefinitionHash, CoversTextSortedExamplesAndStatusOnly) {
  SemanticPack pack = small_pack();
  // read_record_json keeps kPack's array order, so index 0 is c2.
  ConceptDef concept_def = pack.concepts[0];  // c2, examples ["b","a"]
  // Owner, canonical name, allowed predicates and example order all leave this digest unchanged;
  // only the status change below alters it.
  EXPECT_EQ(definition_hash(concept_def),
            "sha256:49016aeff1c26b098ca415f11790c8011daf378a43035521edb781ebfced1a0b");
  ConceptDef reordered = concept_def;
  std::swap(reordered.examples[0], reordered.examples[1]);
  reordered.owner = "someone else";
  reordered.canonical_name = "Renamed";
  reordered.allowed_predicates.clear();
  EXPECT_EQ(definition_hash(reordered), definition_hash(concept_def));
  ConceptDef deprecated = concept_def;
  deprecated.status = ConceptStatus::Deprecated;
  EXPECT_NE(definition_hash(deprecated), definition_hash(concept_def));
}

TEST(PacksMeaningFingerprint, OrdersConceptsByIdAndIgnoresNonMeaningFields) {
  SemanticPack pack = small_pack();
  // Distinct definition hashes and decision refs are set before pinning the digest; they travel
  // with their concepts when the list is reversed.
  pack.concepts[0].definition.definition_hash = "h2";
  pack.concepts[0].definition.decision_ref = "";
  pack.concepts[1].definition.definition_hash = "h1";
  pack.concepts[1].definition.decision_ref = "D1";
  const std::string expected = "sha256:cee0b2a5f3df5b02b18a6a3a7aa199442156bdf2a1df382c12bf58bb8fc14814";
  EXPECT_EQ(meaning_fingerprint(pack.concepts), expected);
  // The reversal shows that concepts are ordered by id inside the fingerprint; owner, kind and
  // name are then changed with no effect.
  std::reverse(pack.concepts.begin(), pack.concepts.end());
  pack.concepts[0].owner = "x";
  pack.concepts[0].kind = ConceptKind::Role;
  pack.concepts[0].canonical_name = "y";
  EXPECT_EQ(meaning_fingerprint(pack.concepts), expected);
  // After the reversal index 0 is c1, whose deprecated status becomes active and so changes the
  // fingerprint.
  pack.concepts[0].status = ConceptStatus::Active;
  EXPECT_NE(meaning_fingerprint(pack.concepts), expected);
}

TEST(PacksReviewManifestHash, SortsByDecisionIdAndWritesDeclaredFieldOrder) {
  // Even an empty record list has a fixed manifest digest.
  EXPECT_EQ(review_manifest_hash({}),
            "sha256:4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  // The records come B before A, so the pinned digest checks the sort by decision id. They also
  // differ in which of the trailing optional fields are null.
  std::vector<ReviewRecord> records = {
      {"B", "concept", "c1", ReviewDecision::MinorAmendmentNoSemanticChange, "why", "r", "t", "h",
       std::nullopt, "n"},
      {"A", "concept", "c2", ReviewDecision::Approve, "", "r", "t", "h", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(review_manifest_hash(records),
            "sha256:be2f2078d8fbde3611ef21f45c8a79321ca203f86f1f938de962913f4332844a");
  // build_config_hash takes no input and is pinned to one constant digest.
  EXPECT_EQ(build_config_hash(), "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

}  // namespace
}  // namespace kiv::packs
