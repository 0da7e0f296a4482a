// Lookup keys: the form in which names, aliases and raw terms are compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::packs {

// Normalization Form C, then leading and trailing White_Space removed and every inner
// run of White_Space characters replaced by one U+0020. No case folding. Text that is not
// valid UTF-8 (which never comes through the JSON reader or from Python) skips the NFC
// step and keeps its undecodable bytes.
std::string normalize_lookup_key(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(int32_t code_point);

}  // namespace kiv::packs
