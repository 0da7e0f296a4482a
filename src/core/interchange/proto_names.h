// Names of the proto3 projection: message and service names in PascalCase with a "Kiv"
// prefix where proto3 would not accept the name, and field names in snake_case.
#pragma once

#include <string>
#include <string_view>

namespace kiv::interchange {

// Splits at every character that is not a letter or number, upper-cases the first
// character of each part (Unicode upper-casing), joins the parts and keeps only ASCII
// letters, digits and "_". "Kiv" goes in front of a name that does not start with an
// ASCII letter or "_", and of one that is a proto3 reserved word whatever its case;
// nothing left gives "KivUnnamed".
std::string to_pascal(std::string_view text);

// Upper-case letters become lower-case, with "_" before each one that follows a
// character that is not upper-case; other letters and numbers stay; every run of other
// characters becomes one "_" (none at the start); trailing "_" are dropped.
std::string to_snake(std::string_view text);

}  // namespace kiv::interchange
