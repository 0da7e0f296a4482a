// Canonical ordering of pack arrays. Entries are large, so each array is ordered through
// a permutation of indices and every entry then moves once; an array already in order
// (every pack the build wrote) is left as it is after one comparison pass.
#include "packs/pack_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>

namespace kiv::packs {
namespace {

// A sorted array costs one comparison pass and no moves. Otherwise the indices are stable-sorted
// by their items' keys, and each item is moved exactly once into a new vector.
template <class Item, class Key>
void sort_by(std::vector<Item>& items, Key key) {
  // Only keys are compared, so items with equal keys stay in their given order, both when the
  // check skips the sort and when the stable sort runs.
  auto less = [&](const Item& a, const Item& b) { return key(a) < key(b); };
  if (std::is_sorted(items.begin(), items.end(), less)) return;
  std::vector<uint32_t> order(items.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return less(items[a], items[b]); });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  // After this loop items holds only moved-from entries; the next line replaces it as a whole.
  for (uint32_t index : order) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

void sort_strings(std::vector<std::string>& items) {
  if (!std::is_sorted(items.begin(), items.end())) std::stable_sort(items.begin(), items.end());
}

void sort_source_refs(std::vector<SourceRef>& refs) {
  sort_by(refs, [](const SourceRef& ref) { return std::tie(ref.uri, ref.start_byte, ref.end_byte); });
}

void sort_concept(ConceptDef& concept_def) {
  sort_strings(concept_def.examples);
  sort_strings(concept_def.counterexamples);
  sort_strings(concept_def.allowed_predicates);
  sort_strings(concept_def.valid_contexts);
  sort_source_refs(concept_def.source_refs);
}

}  // namespace

// The nested lists are sorted first, while each entry is still where the caller put it; sorting
// the outer arrays then moves whole entries with their lists already in order.
void sort_pack(SemanticPack& pack) {
  for (ConceptDef& concept_def : pack.concepts) sort_concept(concept_def);
  for (RelationDef& relation : pack.relations) sort_source_refs(relation.source_refs);
  for (MetricDef& metric : pack.metrics) sort_source_refs(metric.source_refs);
  for (DimensionDef& dimension : pack.dimensions) sort_source_refs(dimension.source_refs);
  for (UnitDef& unit : pack.units) sort_source_refs(unit.source_refs);

  // Keys return a const reference, or a std::tie tuple of references, so comparisons never copy
  // the strings.
  sort_by(pack.concepts, [](const ConceptDef& item) -> const std::string& { return item.id; });
  sort_by(pack.relations, [](const RelationDef& item) { return std::tie(item.id, item.predicate); });
  sort_by(pack.metrics, [](const MetricDef& item) -> const std::string& { return item.id; });
  sort_by(pack.dimensions, [](const DimensionDef& item) -> const std::string& { return item.id; });
  sort_by(pack.units, [](const UnitDef& item) { return std::tie(item.id, item.symbol); });
  sort_by(pack.aliases, [](const AliasDef& item) {
    return std::tie(item.normalized_alias, item.target_concept_id, item.status);
  });
  sort_by(pack.mapping_rules, [](const MappingRuleDef& item) -> const std::string& { return item.id; });
}

}  // namespace kiv::packs
