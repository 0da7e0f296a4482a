// Reading policies from JSON: an object with "id" (UUID text), "name", "namespace",
// "version" ({"major", "minor", "patch"} or the array of the three), "expression" (the
// expression input form), "modality", "kind", "priority" (signed 32-bit), "rationale"
// (optional) and "tags" (required, possibly empty), or the array of those ten values in
// that order.
#pragma once

#include <expected>
#include <string_view>

#include "policy/expression_json_input.h"
#include "policy/policy.h"
#include "util/json.h"

namespace kiv::policy {

std::expected<Policy, PolicyJsonError> policy_from_json_value(const util::Json& value);
// Errors of the text itself are the JSON reader's ("... at line L column C").
std::expected<Policy, PolicyJsonError> policy_from_json(std::string_view text);

}  // namespace kiv::policy
