// The quoted, escaped form of a text as diagnostics and reprs show it (namespace="sales",
// string "abc"): the text between double quotes, with \" \\ \n \r \t \0 escaped
// by a backslash and every other character that is not printable written as \u{hex}
// (lower-case hex digits, no leading zeros). Not printable are the control, format,
// surrogate, private-use and unassigned characters, line and paragraph separators,
// spaces other than U+0020, and combining (grapheme-extending) marks, which would
// otherwise attach themselves to the quote or the previous character.
#pragma once

#include <string>
#include <string_view>

namespace kiv::util {

std::string debug_quoted(std::string_view text);

}  // namespace kiv::util
