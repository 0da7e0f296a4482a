// Finding the CALM mapping and projection and their entries for one primitive.
#include "interchange/calm_steering.h"

#include <algorithm>

namespace kiv::interchange {
namespace {

char ascii_lower_char(char c) {
  // Only 'A' to 'Z' are lowered, so bytes outside ASCII compare as they are.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

template <class Entry>
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view primitive_type,
                        std::string_view primitive_name) {
  // The first entry in vector order wins. The name must match byte for byte, while the type
  // ignores ASCII case, so "Service" matches "service".
  auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
    return entry.primitive_name == primitive_name &&
           equals_ignoring_ascii_case(entry.primitive_type, primitive_type);
  });
  // The result points into `entries`, so it is valid only as long as that vector is left
  // unchanged.
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The four-argument ranges::equal also compares lengths, so "ab" and "abc" are unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

CalmSteering find_calm_steering(const graph::Graph& graph) {
  CalmSteering steering;
  // Only the first mapping in all_mappings order whose target is Calm is used, and later ones are
  // ignored. With none, the field stays null.
  for (const graph::Mapping& mapping : graph.all_mappings()) {
    if (mapping.target_format == graph::TargetFormat::Calm) {
      steering.mapping = &mapping;
      break;
    }
  }
  // This search is independent of the mapping search, so either field may be set without the
  // other.
  for (const graph::Projection& projection : graph.all_projections()) {
    if (projection.target_format == graph::TargetFormat::Calm) {
      steering.projection = &projection;
      break;
    }
  }
  return steering;
}

const graph::MappingRule* find_mapping_rule(const graph::Mapping& mapping, std::string_view primitive_type,
                                            std::string_view primitive_name) {
  return find_entry(mapping.rules, primitive_type, primitive_name);
}

const graph::ProjectionOverride* find_projection_override(const graph::Projection& projection,
                                                          std::string_view primitive_type,
                                                          std::string_view primitive_name) {
  return find_entry(projection.overrides, primitive_type, primitive_name);
}

}  // namespace kiv::interchange
