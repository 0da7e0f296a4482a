// Derivation of concept ids.
#include "graph/concept_id.h"

#include <stdexcept>
#include <string>

namespace kiv::graph {
namespace {

const util::Uuid& name_space_uuid() {
  // Parsed once, on the first call, and shared by every later call.
  static const util::Uuid uuid = *util::Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  return uuid;
}

}  // namespace

// The key is "{namespace}::{name}", e.g. "default::Order", hashed as a version 5 UUID under the
// fixed name space above, so the id depends only on the two texts.
ConceptId concept_id(std::string_view namespace_name, std::string_view name) {
  std::string key;
  key.reserve(namespace_name.size() + 2 + name.size());
  key.append(namespace_name).append("::").append(name);
  return util::Uuid::v5(name_space_uuid(), key);
}

ConceptId random_concept_id() {
  auto id = util::Uuid::v4();
  // A failed random source surfaces as std::runtime_error carrying its message.
  if (!id) throw std::runtime_error(id.error().message);
  return *id;
}

}  // namespace kiv::graph
