// The canonical text form of an expression tree, shown wherever a tree is shown to a
// user (the Python repr, messages that quote expressions). Binary nodes are always
// parenthesised: (x > 5.0); quantifiers read ForAll(f in flows: (f.quantity > 0));
// literals are compact JSON. Names, units and timestamps are written as they are,
// without escaping. Rendering is total and works on trees of any depth.
#pragma once

#include <string>

#include "policy/expression.h"

namespace kiv::policy {

std::string render(const Expression& expression);
void append_rendering(std::string& out, const Expression& expression);

}  // namespace kiv::policy
