// Canonical keys: a text per expression that orders the operands of commutative
// operators during normalization: Lit({json}), Var(x), Bin(GreaterThan, {left},
// {right}), ... Names and texts are inserted raw. Built without recursion.
#pragma once

#include <string>

#include "policy/expression.h"

namespace kiv::policy {

std::string canonical_key(const Expression& expression);

}  // namespace kiv::policy
