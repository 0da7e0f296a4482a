// Running the grammar: the two start rules, each in build mode (the tree, fast) and in
// diagnose mode (the furthest-failure record, exact). Only this interface is compiled
// against the grammar's templates.
#pragma once

#include "parser/peg/match_state.h"

namespace kiv::parser::grammar {

enum class StartRule { Program, Expression };

// Matches the start rule from the beginning of the input; the nodes end up in state.nodes.
bool build(StartRule start, peg::MatchState& state);
// Matches again, recording failures in state.tracker.
bool diagnose(StartRule start, peg::MatchState& state);

}  // namespace kiv::parser::grammar
