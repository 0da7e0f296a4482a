// The source grammar: 102 rules, defined once, in three tables. Include only where a match
// is instantiated (grammar/match.cpp): the definitions are templates.
#pragma once

#include "parser/grammar/declarations.h"
#include "parser/grammar/expressions.h"
#include "parser/grammar/lexical.h"

namespace kiv::parser::grammar {

using Skipper = peg::ImplicitSkip<WHITESPACE, COMMENT>;

}  // namespace kiv::parser::grammar
