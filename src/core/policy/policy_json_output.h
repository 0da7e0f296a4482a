// Writing policies in the JSON form that policy_json_input.h reads: an object with "id",
// "name", "namespace", "version" ({"major", "minor", "patch"}), "expression" (the input
// form of expression_input_json.h), "modality", "kind", "priority", "rationale" (null
// when absent) and "tags", in that order, written compactly. Reading the text back gives
// an equal policy.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "policy/expression_json_input.h"
#include "policy/policy.h"

namespace kiv::policy {

// The text, or the error "The policy's JSON text nests {n} containers deep; the policy
// JSON reader accepts at most 128" when the expression is too deep for the reader to take back
// (each level of the tree takes two containers, so about 63 levels fit).
std::expected<std::string, PolicyJsonError> policy_to_json(const Policy& policy);

// The deepest nesting of arrays and objects in JSON text (0 for a scalar).
size_t json_container_depth(std::string_view json_text);

}  // namespace kiv::policy
