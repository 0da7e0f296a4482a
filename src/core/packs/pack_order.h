// The canonical order of a pack's arrays, so that hashes do not depend on the order in
// which entries were given.
#pragma once

#include "packs/pack_record.h"

namespace kiv::packs {

// Stable sorts, byte-wise on strings: concepts, metrics, dimensions and mapping rules by
// id; relations by id then predicate; units by id then symbol; aliases by lookup key,
// then target, then status ordinal; each concept's example, counterexample, predicate and
// context lists by value; every entry's source references by uri, start and end byte.
// Compatibility's replaced pack ids and the aliases' single source references keep
// their order.
void sort_pack(SemanticPack& pack);

}  // namespace kiv::packs
