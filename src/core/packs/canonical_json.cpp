// Canonical text and hash text of generic JSON values.
#include "packs/canonical_json.h"

#include "util/hashing.h"

namespace kiv::packs {

std::string canonical_json(const util::Json& value) {
  return util::write_json_compact(value);
}

std::string hash_bytes(std::string_view bytes) {
  return util::sha256_hash_text(bytes);
}

std::string hash_value(const util::Json& value) {
  return hash_bytes(canonical_json(value));
}

}  // namespace kiv::packs
