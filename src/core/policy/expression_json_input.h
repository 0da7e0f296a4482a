// Reading expressions from their JSON input form.
//
// An expression is externally tagged: an object with exactly one key, the kind's name,
// whose value carries the fields ({"Variable": "x"}, {"Binary": {"op": "And", "left":
// ..., "right": ...}}). A kind with several fields takes an object (keys in any order,
// unknown keys ignored, optional fields absent or null) or an array of all its field
// values in declaration order. Names of kinds and operators are case-sensitive.
//
// Nesting is limited to util::kJsonMaxDepth containers (counted from the value handed
// in); deeper input is an error, never a crash. Errors carry the JSON reader's style of
// message; no partial result is ever returned.
#pragma once

#include <expected>
#include <string>

#include "policy/expression.h"
#include "util/json.h"

namespace kiv::policy {

// The error of reading an expression or a policy from JSON; callers add their prefix
// ("Invalid Policy JSON: {message}").
struct PolicyJsonError {
  std::string message;
};

std::expected<Expression, PolicyJsonError> expression_from_json(const util::Json& value);

}  // namespace kiv::policy
