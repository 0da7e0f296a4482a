// Writing expressions in their JSON input form, the externally tagged form that
// expression_json_input.h reads ({"Variable": "x"}, {"Binary": {"op": "And", "left": ...,
// "right": ...}}), so that a tree written here reads back to an equal tree.
//
// Records are objects with their fields in declaration order; absent optional fields are
// left out. Decimals are strings keeping their scale ("100.50"); literal values are
// compact generic JSON. Writing never recurses on depth, but the reader accepts at most
// util::kJsonMaxDepth nested containers, and each level of the tree takes two: callers
// that hand the text to the reader check its nesting (see policy_json_output.h).
#pragma once

#include <string>

#include "policy/expression.h"

namespace kiv::policy {

void append_expression_input_json(std::string& out, const Expression& expression);
std::string expression_to_input_json(const Expression& expression);

}  // namespace kiv::policy
