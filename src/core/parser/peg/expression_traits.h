// Compile-time facts about grammar expressions, computed once per expression type:
// whether it can match without consuming input, and the bytes a non-empty match begins with.
// Every expression type provides static constexpr nullable() and first().
#pragma once

#include "parser/peg/char_set.h"
#include "parser/peg/context.h"
#include "parser/peg/match_state.h"

// Combinators and terminals are folded into the function of the rule that uses them, so
// each rule compiles to one function and only rule calls cost a call.
#define KIV_PEG_INLINE [[gnu::always_inline]] inline

namespace kiv::parser::peg {

template <typename Expression>
inline constexpr bool kNullable = Expression::nullable();

template <typename Expression>
inline constexpr CharSet kFirst = Expression::first();

template <typename Expression>
inline constexpr ByteTable kFirstTable = to_table(kFirst<Expression>);

// Whether `Expression` can match at the current position. In build mode an expression that
// must consume input is skipped when the next byte cannot begin it; elsewhere it is always
// tried, so that its failure is tracked.
template <typename C, typename Expression>
KIV_PEG_INLINE bool may_start(const MatchState& state) {
  if constexpr (C::prunes && !kNullable<Expression>) {
    if constexpr (kFirst<Expression>.is_all()) {
      return state.pos < state.size;
    } else {
      return kFirstTable<Expression>[state.peek()];
    }
  } else {
    return true;
  }
}

// Implicit whitespace and comments between the items of non-atomic expressions.
// The byte test runs inline at every site; most items are not followed by whitespace.
template <typename C>
KIV_PEG_INLINE void skip(MatchState& state) {
  if constexpr (!C::atomic) {
    if (C::Skipper::could_start(state.peek())) C::Skipper::template run<C>(state);
  }
}

}  // namespace kiv::parser::peg
