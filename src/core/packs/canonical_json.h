// Canonical JSON text of a generic value (keys in ascending byte order, compact) and the
// "sha256:" hash text of bytes and of values.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"

namespace kiv::packs {

// The core's generic objects already iterate in ascending byte order of their keys, so
// the compact writer produces canonical text.
std::string canonical_json(const util::Json& value);
std::string hash_bytes(std::string_view bytes);
std::string hash_value(const util::Json& value);

}  // namespace kiv::packs
