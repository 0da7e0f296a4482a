// The error texts of reading expressions and policies from JSON, kept in one place. They
// follow the JSON reader's style ("missing field `tags`", "invalid type: string \"x\",
// expected u32", "unknown variant `Xor`, expected one of `And`, `Or`, ...") so that a
// message reads the same whichever reader produced it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/json.h"

namespace kiv::policy::json_input {

// How a value is named in messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const util::Json& value);

std::string invalid_type(const util::Json& found, std::string_view expected);
std::string invalid_value(const util::Json& found, std::string_view expected);
std::string invalid_value_because(const util::Json& found, std::string_view expected,
                                  std::string_view reason);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(size_t given, std::string_view expected_struct, size_t field_count);
// An externally tagged value must be an object with exactly one key.
std::string not_single_key_map();
// A variant name given as a bare string although the variant carries data;
// `expected_shape` is "newtype variant" or "struct variant".
std::string bare_variant_name(std::string_view expected_shape);
std::string uuid_parse_failed(std::string_view reason);
std::string recursion_limit_exceeded();

}  // namespace kiv::policy::json_input
