// Short names for the grammar's notation, so the rule definitions read like the rule
// tables: L<"x"> is "x", I<"x"> is ^"x", Choice is "/", Opt/Star/Plus are ?, *, +,
// Not is "!", Repeat<m, n, x> is x{m,n}.
#pragma once

#include "parser/peg/rule_def.h"
#include "parser/peg/terminals.h"
#include "parser/rule.h"

namespace kiv::parser::grammar {

using R = kiv::parser::Rule;

template <peg::FixedString Text>
using L = peg::Lit<Text>;
template <peg::FixedString Text>
using I = peg::ILit<Text>;

using peg::Atomic;
using peg::Choice;
using peg::Nesting;
using peg::Normal;
using peg::Not;
using peg::Opt;
using peg::Plus;
using peg::Repeat;
using peg::Seq;
using peg::Silent;
using peg::Star;

using ANY = peg::AnyChar;
using LETTER = peg::Letter;
using NUMBER = peg::NumberChar;
using SOI = peg::StartOfInput;
using DIGIT = peg::Range<'0', '9'>;
using HEX = Choice<peg::Range<'0', '9'>, peg::Range<'a', 'f'>, peg::Range<'A', 'F'>>;

}  // namespace kiv::parser::grammar
