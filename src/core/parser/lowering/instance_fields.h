// The field values of an entity instance: the few expression kinds that stand for a plain
// value become JSON; any other kind is UnsupportedExpression naming the kind.
#pragma once

#include <expected>

#include "graph/primitives/attributes.h"
#include "parser/ast/ast.h"
#include "parser/parse_error.h"

namespace kiv::parser::lowering {

// A literal gives its value, a quantity {"unit", "value": decimal text}, a time literal its
// timestamp text and a variable its name. The first unsupported field, in the map's order,
// is reported as "Unsupported expression '{kind}'" ("binary", "member_access", ...).
std::expected<graph::AttributeMap, ParseError> instance_field_values(const ast::FieldMap& fields);

}  // namespace kiv::parser::lowering
