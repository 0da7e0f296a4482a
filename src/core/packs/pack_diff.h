// Comparing two versions of a pack concept by concept, each change classified by how
// much it matters to consumers, breaking changes first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_record.h"

namespace kiv::packs {

enum class DiffClassification : uint8_t {
  Additive,
  DefinitionalChange,
  Deprecating,
  Breaking,
  GovernanceCritical,
  SignatureOnly,  // part of the vocabulary and the summary; no comparison yields it
};

inline constexpr size_t kDiffClassificationCount = 6;

std::string_view spelling(DiffClassification classification);
// Position in the diff's order: breaking 0, governance critical 1, definitional change 2,
// deprecating 3, additive 4, signature only 5.
int sort_rank(DiffClassification classification);

struct DiffEntry {
  DiffClassification classification;
  std::string subject_type;  // "concept" or "pack"
  std::string subject_id;    // a concept id, or "meaning_fingerprint"
  std::string detail;

  bool operator==(const DiffEntry&) const = default;
};

struct PackDiff {
  std::string old_pack_id;
  std::string new_pack_id;
  std::vector<DiffEntry> entries;                           // sorted by rank, then subject id
  std::array<uint64_t, kDiffClassificationCount> counts{};  // indexed by classification value
};

PackDiff diff_packs(const SemanticPack& old_pack, const SemanticPack& new_pack);
// {"old_pack_id", "new_pack_id", "entries", "summary"} as compact JSON text.
std::string diff_json(const PackDiff& diff);

}  // namespace kiv::packs
