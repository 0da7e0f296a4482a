// The tagged JSON form of expression trees, as it appears inside the syntax-tree JSON:
// each node is an object whose first key "type" holds the kind's name, followed by the
// node's fields in declaration order; absent optional fields are left out. Decimals are
// strings keeping their scale ("100.50"); literal values are written as generic JSON
// (object keys in ascending order).
//
// The output is text rather than a JSON value because the key order is fixed and the
// core's JSON values keep object keys sorted. Writing never recurses on depth.
#pragma once

#include <cstddef>
#include <string>

#include "policy/expression.h"

namespace kiv::policy {

enum class JsonLayout { Compact, Pretty };

// Appends the node's JSON text to `out`. In the pretty layout (two spaces per level, as
// util::write_json_pretty) `depth` is the nesting level at which the value stands, so a
// caller writing an enclosing document can place it as a member value at that level.
void append_expression_tagged_json(std::string& out, const Expression& expression, JsonLayout layout,
                                   size_t depth = 0);

std::string expression_to_tagged_json(const Expression& expression, JsonLayout layout = JsonLayout::Compact);

}  // namespace kiv::policy
