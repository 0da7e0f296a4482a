// The pack build: every finding with its severity, message, hint and order, the review
// gate, the meaning-version rule, the Built and Rejected outcomes and the assembled pack.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "packs/lookup_key.h"
#include "packs/pack_build.h"
#include "packs/pack_hashes.h"
#include "packs/record_writer.h"

namespace kiv::packs {
namespace {

util::Timestamp at(int64_t seconds, uint32_t nanos = 0) {
  // Dereferences from_unix's result directly, so callers pass only times it accepts.
  return *util::Timestamp::from_unix(seconds, nanos);
}

ConceptDef concept_of(std::string id, std::string name, ConceptStatus status = ConceptStatus::Active) {
  // Sets a definition text and an owner, so a concept raises no missing_definition or
  // missing_owner finding unless a test clears them.
  ConceptDef result;
  result.id = std::move(id);
  result.canonical_name = std::move(name);
  result.status = status;
  result.definition.text = "Defined";
  result.owner = "owner";
  return result;
}

AliasDef alias_of(std::string alias, std::string key, std::string target, AliasStatus status) {
  // The normalized key is passed separately from the alias text. Build groups aliases by this
  // given key, while the built pack stores a key recomputed from the alias.
  AliasDef result;
  result.alias = std::move(alias);
  result.normalized_alias = std::move(key);
  result.target_concept_id = std::move(target);
  result.status = status;
  return result;
}

ReviewRecord review_of(std::string decision_id, std::string subject, ReviewDecision decision,
                       std::string hash = "") {
  // Every record targets subject type "concept"; the definition hash defaults to empty.
  ReviewRecord record;
  record.decision_id = std::move(decision_id);
  record.subject_type = "concept";
  record.subject_id = std::move(subject);
  record.decision = decision;
  record.definition_hash = std::move(hash);
  return record;
}

PackBuildInput input_of(ApprovalState approval, std::vector<ConceptDef> concepts) {
  // Allowing a first approved version lets approved builds succeed without a previous pack, unless
  // a test turns it off.
  PackBuildInput input;
  input.org_id = "acme";
  input.domain_id = "sales";
  input.pack_version = "2.0.0";
  input.meaning_version = "1.0.0";
  input.approval = approval;
  input.concepts = std::move(concepts);
  input.allow_first_approved_version = true;
  input.source_graph_hash = "sha256:graph";
  return input;
}

// "code|severity|truth|message|hint" of each finding.
std::vector<std::string> summaries(const std::vector<SemanticDiagnostic>& findings) {
  // Joins the spelled enums and texts with "|". An empty hint leaves a trailing "|", as in the
  // advisory expectations.
  std::vector<std::string> out;
  for (const SemanticDiagnostic& finding : findings) {
    out.push_back(std::string(spelling(finding.code)) + "|" + std::string(spelling(finding.severity)) + "|" +
                  std::string(spelling(finding.semantic_truth)) + "|" + finding.message + "|" +
                  finding.recoverability_hint);
  }
  return out;
}

BuiltPack built(BuildOutcome outcome) {
  // On a rejected outcome the test fails but continues with a default BuiltPack, so later checks
  // report against empty data instead of throwing from std::get.
  EXPECT_TRUE(std::holds_alternative<BuiltPack>(outcome));
  if (!std::holds_alternative<BuiltPack>(outcome)) return {};
  return std::get<BuiltPack>(std::move(outcome));
}

TEST(PacksBuild, StructuralFindingsInStepOrder) {
  // "Order  Line", " Order Line" and a second "Order Line" differ only in whitespace, and "order
  // line" only in case; c5 is Proposed.
  PackBuildInput input =
      input_of(ApprovalState::Candidate, {concept_of("c1", "Order  Line"), concept_of("c2", " Order Line"),
                                          concept_of("c1", "Order Line"), concept_of("c3", "order line"),
                                          concept_of("c4", "Nameless", ConceptStatus::Active),
                                          concept_of("c5", "Draft", ConceptStatus::Proposed)});
  input.concepts[4].definition.text.clear();
  input.concepts[4].owner.clear();
  input.concepts[1].owner.clear();
  input.concepts[5].definition.text.clear();
  input.concepts[5].owner.clear();
  // The alias is reported even though it is Blocked, because its target concept does not exist.
  input.aliases = {alias_of("Ghost", "ghost", "c-missing", AliasStatus::Blocked)};
  // A candidate build with error findings is still Built, not Rejected.
  const BuiltPack pack = built(build_pack(input, at(0)));
  // Findings follow the check order: IDs, canonical names, definitions, owners, then alias
  // targets. The whitespace variants collide but "order line" for c3 does not, so name comparison
  // is case-sensitive. Only one finding names c1 and c2 although three entries collide. Proposed
  // c5 lacks both fields yet raises nothing.
  EXPECT_EQ(
      summaries(pack.findings),
      (std::vector<std::string>{
          "duplicate_concept_id|error|invalid|Duplicate concept ID: 'c1'|Rename duplicate concepts",
          "duplicate_canonical_name|error|invalid|Duplicate canonical name ' Order Line' for concepts 'c1' "
          "and 'c2'|Ensure canonical names are unique",
          "missing_definition|warning|unknown|Active concept 'c4' missing definition|Add definition text",
          "missing_owner|warning|unknown|Active concept 'c2' missing owner|Assign an owner",
          "missing_owner|warning|unknown|Active concept 'c4' missing owner|Assign an owner",
          "unknown_concept|error|invalid|Alias 'Ghost' targets missing concept 'c-missing'|Add the target "
          "concept",
      }));
  EXPECT_EQ(pack.pack.concepts.size(), 6u);  // both entries of c1 are kept
  // This finding's source_ref has zeroed positions and a URI built from org, domain and pack
  // version. Its pack_ref content hash is empty, unlike the meaning-version findings checked
  // later.
  EXPECT_EQ(
      write_record_json(pack.findings[0]),
      R"({"code":"duplicate_concept_id","severity":"error","semantic_truth":"invalid",)"
      R"("message":"Duplicate concept ID: 'c1'","source_ref":{"uri":"glimmerwold://semantic-pack/acme/sales/2.0.0",)"
      R"("start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0},)"
      R"("pack_ref":{"pack_id":"acme/sales/2.0.0","pack_content_hash":"","path_or_uri":"","priority":0},)"
      R"("suggestions":[],"recoverability_hint":"Rename duplicate concepts"})");
}

TEST(PacksBuild, AliasGroupsUseTheGivenKeysAndPutAdvisoriesLast) {
  PackBuildInput input =
      input_of(ApprovalState::Candidate, {concept_of("a", "A"), concept_of("b", "B"), concept_of("c", "C")});
  input.aliases = {
      // Stale keys: grouped as given, recomputed in the pack.
      alias_of("Zed", "zz", "a", AliasStatus::Ambiguous),
      alias_of("Zee", "zz", "b", AliasStatus::Ambiguous),
      alias_of("M1", "m", "a", AliasStatus::Approved),
      alias_of("M2", "m", "b", AliasStatus::Ambiguous),
      alias_of("Same1", "same", "c", AliasStatus::Approved),
      alias_of("Same2", "same", "c", AliasStatus::Deprecated),
      alias_of("B1", "blk", "a", AliasStatus::Approved),
      alias_of("B2", "blk", "b", AliasStatus::Blocked),
      alias_of("Amb", "amb", "a", AliasStatus::Ambiguous),
      alias_of("Amb2", "amb", "c", AliasStatus::Ambiguous),
      alias_of("D1", "dep", "b", AliasStatus::Deprecated),
      alias_of("D2", "dep", "c", AliasStatus::Ambiguous),
  };
  const BuiltPack pack = built(build_pack(input, at(0)));
  // A key with an approved or deprecated entry conflicts when its non-blocked entries reach more
  // than one target. "m" (a approved, b ambiguous) and "dep" (b deprecated, c ambiguous) conflict;
  // "same" points twice to c and "blk" has only one non-blocked target. Findings come sorted by
  // key, not input order.
  EXPECT_EQ(summaries(pack.findings),
            (std::vector<std::string>{
                "alias_conflict|error|invalid|Alias conflict for key 'dep': multiple targets through "
                "approved/deprecated entries|Resolve conflicting aliases",
                "alias_conflict|error|invalid|Alias conflict for key 'm': multiple targets through "
                "approved/deprecated entries|Resolve conflicting aliases",
            }));
  // Keys whose entries are all Ambiguous give warnings in advisories rather than findings, sorted
  // by key and with an empty hint.
  EXPECT_EQ(summaries(pack.advisories),
            (std::vector<std::string>{
                "ambiguous_alias_group|warning|unknown|Ambiguous-only alias group for key 'amb'|",
                "ambiguous_alias_group|warning|unknown|Ambiguous-only alias group for key 'zz'|",
            }));
  for (const AliasDef& alias : pack.pack.aliases)
    EXPECT_EQ(alias.normalized_alias, normalize_lookup_key(alias.alias));
}

TEST(PacksBuild, ReviewGateOfApprovedBuilds) {
  ConceptDef reviewed = concept_of("c-ok", "Ok");
  ConceptDef rejected = concept_of("c-rej", "Rejected review");
  ConceptDef drifted = concept_of("c-drift", "Drifted");
  // c-drift's current hash matches R3, but R4 comes later with another hash, and the latest record
  // for a subject decides.
  drifted.definition.definition_hash = "h-current";
  ConceptDef amended = concept_of("c-amend", "Amended");
  amended.definition.definition_hash = "h-new";
  ConceptDef deprecated = concept_of("c-dep", "Deprecated", ConceptStatus::Deprecated);
  deprecated.definition.definition_hash = "h-x";
  PackBuildInput input =
      input_of(ApprovalState::Approved, {reviewed, rejected, drifted, amended, deprecated});
  // The minor-amendment record bridges "h-old" to "h-new", which is c-amend's current hash, so
  // c-amend passes the gate.
  ReviewRecord bridge = review_of("R5", "c-amend", ReviewDecision::MinorAmendmentNoSemanticChange, "h-old");
  bridge.previous_definition_hash = "h-old";
  bridge.new_definition_hash = "h-new";
  ReviewRecord other_type = review_of("R1", "c-ok", ReviewDecision::Approve);
  // Approval still counts for c-ok despite the subject type "relation".
  other_type.subject_type = "relation";  // matched on subject id alone
  input.review_records = {
      other_type,
      review_of("R2", "c-rej", ReviewDecision::Reject),
      review_of("R3", "c-drift", ReviewDecision::Approve, "h-current"),
      review_of("R4", "c-drift", ReviewDecision::Approve, "h-reviewed"),  // the latest decides
      bridge,
      review_of("R6", "c-dep", ReviewDecision::Deprecate, "h-y"),
  };
  const BuildOutcome outcome = build_pack(input, at(0));
  // An approved build with any gate error is Rejected outright.
  ASSERT_TRUE(std::holds_alternative<RejectedBuild>(outcome));
  // Findings follow concept input order. A Deprecated concept is still checked, and its Deprecate
  // record's hash must match the current one.
  EXPECT_EQ(
      summaries(std::get<RejectedBuild>(outcome).findings),
      (std::vector<std::string>{
          "unreviewed_concept|error|unknown|Concept 'c-rej' lacks review approval|Add review decision for "
          "this concept",
          "unreviewed_concept|error|unknown|Definition hash mismatch for 'c-drift': reviewed='h-reviewed', "
          "current='h-current'|Re-review or record minor_amendment_no_semantic_change",
          "unreviewed_concept|error|unknown|Definition hash mismatch for 'c-dep': reviewed='h-y', "
          "current='h-x'|Re-review or record minor_amendment_no_semantic_change",
      }));

  // The same input as a candidate is not gated.
  input.approval = ApprovalState::Candidate;
  // The review gate applies only to approved builds.
  EXPECT_TRUE(built(build_pack(input, at(0))).findings.empty());
}

TEST(PacksBuild, ApprovedBuildWithWarningsOnlyIsBuilt) {
  PackBuildInput input = input_of(ApprovalState::Approved, {concept_of("c1", "One")});
  input.concepts[0].owner.clear();
  input.concepts[0].definition.text.clear();
  input.review_records = {review_of("R1", "c1", ReviewDecision::Approve)};
  const BuiltPack pack = built(build_pack(input, at(0)));
  // The two findings are the missing definition and the missing owner, both warnings, which do not
  // reject an approved build.
  EXPECT_EQ(pack.findings.size(), 2u);
  EXPECT_EQ(pack.pack.trust.approval_state, ApprovalState::Approved);
}

TEST(PacksBuild, MeaningVersionRules) {
  const ConceptDef base = concept_of("c1", "One");
  PackBuildInput first = input_of(ApprovalState::Approved, {base});
  first.review_records = {review_of("R1", "c1", ReviewDecision::Approve)};
  first.allow_first_approved_version = false;
  // No previous pack and no first-version allowance: the approved build is refused with a single
  // baseline finding.
  const BuildOutcome refused = build_pack(first, at(0));
  ASSERT_TRUE(std::holds_alternative<RejectedBuild>(refused));
  EXPECT_EQ(
      summaries(std::get<RejectedBuild>(refused).findings),
      (std::vector<std::string>{
          "meaning_version_baseline_missing|error|unknown|No previous pack provided for approved build; use "
          "--allow-first-approved-version for initial pack|Provide --previous-pack or "
          "--allow-first-approved-version"}));
  first.allow_first_approved_version = true;
  // The previous pack is built from the same concept and allowance, so its fingerprint matches the
  // unchanged "Defined" case.
  const SemanticPack previous = built(build_pack(first, at(0))).pack;

  struct Case {
    const char* old_version;
    const char* new_version;
    const char* definition;
    std::vector<std::string> findings;
  };
  const std::string not_bumped = "meaning_version_not_bumped|error|invalid|";
  // Versions compare numerically by segment: "1.10.0" is above "1.2.0" though it sorts lower as
  // text. "1.2.0" does not count as above "1.2". A non-numeric segment such as "-rc" gives the
  // same code with a format message.
  const Case cases[] = {
      {"1.0.0", "1.0.0", "Defined", {}},  // unchanged fingerprint needs no bump
      {"1.2",
       "1.2.0",
       "Changed",
       {not_bumped +
        "meaning_fingerprint changed but meaning_version '1.2.0' did not increase from '1.2'|Bump "
        "meaning_version (MAJOR.MINOR.PATCH)"}},
      {"1.2.0", "1.10.0", "Changed", {}},
      {"1.0.0",
       "1.0.0-rc",
       "Changed",
       {not_bumped +
        "Invalid version format: meaning_version '1.0.0-rc' or previous meaning_version '1.0.0' "
        "contains non-numeric segments|Use numeric-only version format (e.g., MAJOR.MINOR.PATCH)"}},
  };
  for (const Case& c : cases) {
    // Candidate builds keep version errors as findings on a Built pack. Each case overrides the
    // previous pack's version.
    PackBuildInput next = input_of(ApprovalState::Candidate, {base});
    next.concepts[0].definition.text = c.definition;
    next.meaning_version = c.new_version;
    next.previous_pack = previous;
    next.previous_pack->meaning_version = c.old_version;
    const BuiltPack pack = built(build_pack(next, at(0)));
    EXPECT_EQ(summaries(pack.findings), c.findings) << c.new_version;
    if (!pack.findings.empty()) {
      EXPECT_EQ(pack.findings[0].pack_ref.pack_content_hash, pack.content_hash);
      EXPECT_EQ(pack.findings[0].pack_ref.path_or_uri, "pack://acme/sales/2.0.0");
    }
  }
}

TEST(PacksBuild, AssemblesTheDerivedFields) {
  ConceptDef kept = concept_of("b", "Bee");
  kept.definition.definition_hash = "sha256:given";
  ConceptDef computed = concept_of("a", "Ay");
  computed.examples = {"y", "x"};
  // A Rejected approval state still builds, and the state is recorded in trust.
  PackBuildInput input = input_of(ApprovalState::Rejected, {kept, computed});
  // The stale key "stale" is replaced: trimming and collapsing inner spaces turns the alias into
  // "Big Client", with case kept.
  input.aliases = {alias_of("  Big   Client ", "stale", "a", AliasStatus::Approved)};
  input.review_records = {review_of("R2", "a", ReviewDecision::Approve),
                          review_of("R1", "b", ReviewDecision::Reject)};
  const BuiltPack result = built(build_pack(input, at(1714564800, 500000000)));
  const SemanticPack& pack = result.pack;
  EXPECT_EQ(pack.schema_version, "0.3");
  EXPECT_EQ(pack.pack_id, "acme/sales/2.0.0");
  // The nanoseconds show up as ".500" milliseconds in created_at.
  EXPECT_EQ(pack.created_at, "2024-05-01T12:00:00.500+00:00");
  EXPECT_EQ(write_record_json(pack.generator), R"({"name":"kiv-core","version":"0.3"})");
  EXPECT_EQ(write_record_json(pack.trust), R"({"approval_state":"rejected","signature_state":"unsigned"})");
  EXPECT_EQ(write_record_json(pack.compatibility),
            R"({"glimmerwold_min_version":"0.3","replaces_pack_ids":[]})");
  EXPECT_EQ(pack.build_config_hash, build_config_hash());
  EXPECT_EQ(pack.review_manifest_hash, review_manifest_hash(input.review_records));
  EXPECT_EQ(pack.source_graph_hash, "sha256:graph");
  ASSERT_EQ(pack.concepts.size(), 2u);
  // Concepts are reordered by id and their examples sorted. An empty definition hash is computed
  // with definition_hash; a given one is kept.
  EXPECT_EQ(pack.concepts[0].id, "a");  // canonical order
  EXPECT_EQ(pack.concepts[0].examples, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(pack.concepts[0].definition.definition_hash, definition_hash(computed));
  EXPECT_EQ(pack.concepts[1].definition.definition_hash, "sha256:given");
  EXPECT_EQ(pack.aliases[0].normalized_alias, "Big Client");
  EXPECT_EQ(pack.meaning_fingerprint, meaning_fingerprint(pack.concepts));
  EXPECT_EQ(result.meaning_fingerprint, pack.meaning_fingerprint);
  EXPECT_EQ(result.content_hash, compute_pack_hash(pack));

  // A whole-second time is written without a fraction.
  EXPECT_EQ(built(build_pack(input, at(0))).pack.created_at, "1970-01-01T00:00:00+00:00");
  // The content hash stays the same across different creation times, so created_at does not change
  // it.
  EXPECT_EQ(built(build_pack(input, at(0))).content_hash, result.content_hash);
}

}  // namespace
}  // namespace kiv::packs
