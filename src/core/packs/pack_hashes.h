// The five hashes of a pack: its content hash, the definition hash of a concept, the
// meaning fingerprint, the review manifest hash and the build configuration hash.
//
// With typed records none of them can fail: every record converts to JSON.
#pragma once

#include <span>
#include <string>

#include "packs/entry_records.h"
#include "packs/pack_record.h"
#include "packs/review_records.h"

namespace kiv::packs {

// The canonical text behind the content hash: the pack with `created_at` and
// `review_manifest_hash` blanked, the signature fields removed and the signature state
// "unsigned", its arrays in canonical order, keys sorted.
std::string content_canonical_json(SemanticPack pack);
// Takes the pack by value so a caller that no longer needs it can move it in.
std::string compute_pack_hash(SemanticPack pack);
// The content hash of a pack already in that form (blank creation time and manifest
// hash, unsigned, arrays in canonical order), without copying it.
std::string hash_prepared_pack(const SemanticPack& pack);

// Over {"counterexamples", "examples", "status", "text"}, the two lists sorted.
std::string definition_hash(const ConceptDef& concept_def);
// Over the concepts' (id, definition hash, status, decision) in id order.
std::string meaning_fingerprint(std::span<const ConceptDef> concepts);
// Over the records sorted by decision id, written in their own field order.
std::string review_manifest_hash(std::span<const ReviewRecord> records);
std::string build_config_hash();

}  // namespace kiv::packs
