// Quoting text the way diagnostics show it: in double quotes, with '"', '\\', '\n',
// '\r', '\t' and '\0' escaped and every other control character written as \u{hex};
// everything else (non-ASCII included) as it is.
#pragma once

#include <string>
#include <string_view>

namespace kiv::util {

std::string debug_quoted(std::string_view text);

}  // namespace kiv::util
