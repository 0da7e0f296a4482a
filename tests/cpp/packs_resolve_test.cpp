// Lookup keys, meaning-version comparison and concept resolution with every
// classification and its JSON text.
#include <gtest/gtest.h>

#include <string>

#include "packs/lookup_key.h"
#include "packs/meaning_version.h"
#include "packs/resolver.h"

namespace kiv::packs {
namespace {

// Normalization combines canonical composition with white-space folding: every run of White_Space
// characters becomes one ASCII space and both ends are trimmed. Case, NUL bytes, invisible
// characters that are not white space, and invalid UTF-8 bytes pass through unchanged.
TEST(PacksLookupKey, ComposesAndCollapsesWhiteSpace) {
  struct Case {
    std::string text;
    std::string key;
  };
  const Case cases[] = {
      {"  Order   Line \t", "Order Line"},
      {"Cafe\xcc\x81", "Caf\xc3\xa9"},               // e + combining acute -> é
      {"\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},  // Hangul jamo compose to a syllable
      {"a\xc2\xa0\xe3\x80\x80"
       "b\xe2\x80\xa8\xc2\x85"
       "c",
       "a b c"},  // NBSP, ideographic space, LS, NEL
      {"a\xe2\x80\x8b"
       "b",
       "a\xe2\x80\x8b"
       "b"},  // zero-width space is not White_Space
      {"ORDER", "ORDER"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xe2\x80\x80", ""},  // an en quad is white space (and decomposes canonically to an en space)
      {"", ""},
      {"x\xff y", "x\xff y"},  // invalid UTF-8 keeps its bytes
  };
  // A key made only of white space trims to empty, the same as the empty input.
  for (const Case& c : cases) EXPECT_EQ(normalize_lookup_key(c.text), c.key) << c.text;
}

TEST(PacksMeaningVersion, ComparesNumericSegments) {
  struct Case {
    const char* previous;
    const char* next;
    VersionChange change;
  };
  const Case cases[] = {
      {"1.0.0", "1.1.0", VersionChange::Increased},   {"1.2", "1.2.0", VersionChange::NotIncreased},
      {"1.2.0", "1.10.0", VersionChange::Increased},  {"1.2.0", "1.1.9", VersionChange::NotIncreased},
      {"1.2", "1.2.0.1", VersionChange::Increased},   {"1.0.0", "1.0.0-rc", VersionChange::Unreadable},
      {"1..0", "2", VersionChange::Unreadable},       {"", "1", VersionChange::Unreadable},
      {"1", "4294967296", VersionChange::Unreadable}, {"1", "4294967295", VersionChange::Increased},
      {"1", "+2", VersionChange::Unreadable},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_meaning_versions(c.previous, c.next), c.change) << c.next;
}

ConceptDef concept_of(std::string id, std::string name, ConceptStatus status) {
  ConceptDef result;
  result.id = std::move(id);
  result.canonical_name = std::move(name);
  result.status = status;
  return result;
}

// Stores the given key both as the alias and as its normalized form without running
// normalize_lookup_key, so a key can be deliberately stale.
AliasDef alias_of(std::string key, std::string target, AliasStatus status) {
  AliasDef result;
  result.alias = key;
  result.normalized_alias = std::move(key);
  result.target_concept_id = std::move(target);
  result.status = status;
  return result;
}

// Resolves under default ValidationOptions and returns the result's JSON text.
std::string resolve_json(const std::string& text, const SemanticPack& pack) {
  return resolution_json(resolve(text, pack, ValidationOptions{}));
}

TEST(PacksResolve, ClassifiesEveryOutcome) {
  SemanticPack pack;
  // Two names test key matching: "Customer  Account" holds a double space that the lookup key
  // folds, and "Client" is also an alias key below.
  pack.concepts = {
      concept_of("c-customer", "Customer  Account", ConceptStatus::Active),
      concept_of("c-client", "Client", ConceptStatus::Active),
      concept_of("c-lead", "Lead", ConceptStatus::Proposed),
      concept_of("c-old", "Legacy", ConceptStatus::Deprecated),
      concept_of("c-bad", "Bad", ConceptStatus::Rejected),
      concept_of("c-ext", "External", ConceptStatus::ExternalOnly),
  };
  // Alias groups per key: buyer has an approved and a deprecated entry for one concept, and party
  // has two ambiguous targets. account has one approved and one ambiguous entry, villain has
  // approved targets including the rejected c-bad, and ghost is a blocked alias to a concept that
  // does not exist.
  pack.aliases = {
      alias_of("buyer", "c-customer", AliasStatus::Approved),
      alias_of("buyer", "c-customer", AliasStatus::Deprecated),
      alias_of("party", "c-customer", AliasStatus::Ambiguous),
      alias_of("party", "c-client", AliasStatus::Ambiguous),
      alias_of("account", "c-customer", AliasStatus::Approved),
      alias_of("account", "c-client", AliasStatus::Ambiguous),
      alias_of("Client", "c-client", AliasStatus::Blocked),
      alias_of("villain", "c-bad", AliasStatus::Approved),
      alias_of("villain", "c-customer", AliasStatus::Approved),
      alias_of("ghost", "c-missing", AliasStatus::Blocked),
  };
  // Mapping rules match by source term too; the padded "  purchaser " still matches the plain
  // text.
  pack.mapping_rules = {{"m1", "  purchaser ", "c-customer", {}, ""}, {"m2", "nobody", "c-missing", {}, ""}};

  struct Case {
    const char* text;
    const char* json;
  };
  // Surrounding spaces are folded but case is kept, so lower-case "customer account" is unknown,
  // while ids resolve directly. Proposed and deprecated concepts keep their id, with Unknown and
  // Valid truth. A rejected concept, or any alias reaching one, yields no id. A blocked alias
  // outranks the active concept of the same name, but a blocked alias to a missing concept reads
  // as unknown. Ambiguity lists targets in sorted order, each with rank 5.
  const Case cases[] = {
      {" Customer Account ",
       R"({"diagnostic_code":null,"message":"","resolved_concept_id":"c-customer","semantic_truth":"Valid","suggestions":[]})"},
      {"c-ext",
       R"({"diagnostic_code":null,"message":"","resolved_concept_id":"c-ext","semantic_truth":"Valid","suggestions":[]})"},
      {"customer account",
       R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'customer account'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
      {"Lead",
       R"({"diagnostic_code":"proposed_concept","message":"Proposed concept: 'Lead'","resolved_concept_id":"c-lead","semantic_truth":"Unknown","suggestions":[]})"},
      {"Legacy",
       R"({"diagnostic_code":"deprecated_concept","message":"Deprecated concept: 'Legacy'","resolved_concept_id":"c-old","semantic_truth":"Valid","suggestions":[]})"},
      {"buyer",
       R"({"diagnostic_code":"deprecated_concept","message":"Deprecated concept: 'buyer'","resolved_concept_id":"c-customer","semantic_truth":"Valid","suggestions":[]})"},
      {"Bad",
       R"({"diagnostic_code":"rejected_concept","message":"Rejected concept: 'Bad'","resolved_concept_id":null,"semantic_truth":"Invalid","suggestions":[]})"},
      {"villain",
       R"({"diagnostic_code":"rejected_concept","message":"Rejected concept: 'villain'","resolved_concept_id":null,"semantic_truth":"Invalid","suggestions":[]})"},
      {"Client",
       R"({"diagnostic_code":"alias_conflict","message":"Blocked alias: 'Client'","resolved_concept_id":null,"semantic_truth":"Invalid","suggestions":[]})"},
      {"ghost",
       R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'ghost'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
      {"party",
       R"({"diagnostic_code":"ambiguous_alias","message":"Ambiguous alias 'party' targets multiple concepts: c-client, c-customer","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[{"label":"c-client","rank":5},{"label":"c-customer","rank":5}]})"},
      {"account",
       R"({"diagnostic_code":"ambiguous_concept","message":"Ambiguous concept 'account' resolves to: c-client, c-customer","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[{"label":"c-client","rank":5},{"label":"c-customer","rank":5}]})"},
      {"purchaser",
       R"({"diagnostic_code":null,"message":"","resolved_concept_id":"c-customer","semantic_truth":"Valid","suggestions":[]})"},
      {"nobody",
       R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'nobody'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_json(c.text, pack), c.json) << c.text;
}

TEST(PacksResolve, IdMatchesCountOnceAndAliasKeysAreNotRecomputed) {
  SemanticPack pack;
  pack.concepts = {concept_of("dup", "First", ConceptStatus::Active),
                   concept_of("dup", "Second", ConceptStatus::Active)};
  pack.aliases = {alias_of("Stale  Key", "dup", AliasStatus::Approved)};
  // Two concepts with the same id resolve to that id instead of being reported as ambiguous.
  EXPECT_EQ(resolve("dup", pack, {}).resolved_concept_id, "dup");
  // The input normalizes to "Stale Key", but the alias key "Stale  Key" is compared as stored, so
  // nothing matches.
  EXPECT_EQ(resolve("Stale Key", pack, {}).diagnostic_code, DiagnosticCode::UnknownConcept);
  // Quotes and control characters of the raw text are escaped in the JSON text.
  EXPECT_EQ(
      resolve_json("\"x\"\n", pack),
      R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: '\"x\"\n'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})");
}

}  // namespace
}  // namespace kiv::packs
