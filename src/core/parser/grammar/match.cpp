// Instantiates the grammar for its two start rules in both modes.
#include "parser/grammar/match.h"

#include "parser/grammar/grammar.h"

namespace kiv::parser::grammar {

namespace {

// The top context fixes the mode and the Skipper, so whitespace and comments are skipped between
// tokens in every rule below.
template <peg::Mode M, typename Start>
bool run(peg::MatchState& state) {
  using TopContext = peg::Context<M, false, peg::Look::None, Skipper>;
  return Start::template match<TopContext>(state);
}

// This maps the runtime start value to the compile-time rule, instantiating each start rule once
// per mode.
template <peg::Mode M>
bool run(StartRule start, peg::MatchState& state) {
  switch (start) {
    case StartRule::Program:
      return run<M, program>(state);
    case StartRule::Expression:
      return run<M, expression>(state);
  }
  // Reached only if start holds a value outside the two enumerators.
  return false;
}

}  // namespace

// Build mode fills state.nodes.
bool build(StartRule start, peg::MatchState& state) {
  return run<peg::Mode::Build>(start, state);
}

// Diagnose mode reruns the same rules, with failures recorded in the tracker.
bool diagnose(StartRule start, peg::MatchState& state) {
  return run<peg::Mode::Diagnose>(start, state);
}

}  // namespace kiv::parser::grammar
