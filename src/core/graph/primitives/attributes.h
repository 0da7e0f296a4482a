// Attribute (and instance field) maps: text keys to JSON values. Keys are unique and
// kept in ascending byte order, the order of every generic JSON object of the core.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/json.h"

namespace kiv::graph {

using AttributeMap = util::Json::object_t;

// Inserts or replaces.
inline void set_attribute(AttributeMap& map, std::string key, util::Json value) {
  map.insert_or_assign(std::move(key), std::move(value));
}

// The stored value, or null when absent.
inline const util::Json* find_attribute(const AttributeMap& map, std::string_view key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace kiv::graph
