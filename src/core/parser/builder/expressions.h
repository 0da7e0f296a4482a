// Expression trees from the expression rules of the parse tree.
//
// The builder recurses only where the source nests (parentheses, aggregations, quantifiers,
// group-by, each `not` and prefix `-`), which the parser bounds; chains of operators at one
// level (`a and b and c ...`, long sums) are folded in loops, however long they are.
#pragma once

#include "parser/builder/build_context.h"
#include "policy/expression.h"

namespace kiv::parser::builder {

// `node` is an `expression` node or any rule below it.
Built<policy::Expression> build_expression(ParseNode node);

// The parts of primary expressions (expression_forms.cpp).
Built<policy::Expression> build_literal(ParseNode literal);
Built<policy::Expression> build_member_access(ParseNode access);
Built<policy::Expression> build_aggregation(ParseNode aggregation);
Built<policy::Expression> build_quantified(ParseNode quantified);
Built<policy::Expression> build_group_by(ParseNode group_by);

}  // namespace kiv::parser::builder
