// The compile-time context a grammar expression is matched in. It is a type, so every
// combination is a separate instantiation and no per-call flag is tested at run time.
//
// - Mode::Build produces the parse tree and skips alternatives by their first bytes; it
//   records no failures. A successful parse never needs them.
// - Mode::Diagnose produces no tree and tracks failures exactly (furthest position, expected
//   and unexpected rules); it runs only after a failed build, to explain the failure.
// - `atomic`: no implicit skipping, no nodes and no failure records for inner rules.
// - `look`: inside a lookahead no nodes are produced; inside a negative one, successes of
//   rules are recorded as unexpected and failures are not recorded.
#pragma once

#include <cstdint>

namespace kiv::parser::peg {

enum class Mode : uint8_t { Build, Diagnose };
enum class Look : uint8_t { None, Positive, Negative };

template <Mode M, bool IsAtomic, Look L, typename SkipperType>
struct Context {
  static constexpr Mode mode = M;
  static constexpr bool atomic = IsAtomic;
  static constexpr Look look = L;
  using Skipper = SkipperType;

  using AsAtomic = Context<M, true, L, SkipperType>;
  // A negative lookahead inside a negative one is positive, as with logical negation.
  using InNegative =
      Context<M, IsAtomic, (L == Look::Negative ? Look::Positive : Look::Negative), SkipperType>;
  using InPositive =
      Context<M, IsAtomic, (L == Look::Negative ? Look::Negative : Look::Positive), SkipperType>;

  static constexpr bool builds_nodes = M == Mode::Build && !IsAtomic && L == Look::None;
  static constexpr bool tracks_failures = M == Mode::Diagnose && !IsAtomic;
  static constexpr bool prunes = M == Mode::Build;
};

}  // namespace kiv::parser::peg
