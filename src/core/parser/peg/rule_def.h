// Named rules. A rule's kind decides what it leaves behind:
// - normal: a node with the rule's name and the nodes of the rules matched inside it;
//   implicit skipping between its items;
// - atomic: one node for the whole text, no skipping inside, and the rules it calls (at
//   any depth) neither produce nodes nor record failures;
// - silent: no node and no failure record; its text is consumed invisibly.
// Only rules record failures (see FailureTracker); literals and combinators do not.
#pragma once

#include <cstdint>
#include <type_traits>

#include "parser/peg/combinators.h"
#include "parser/rule.h"

namespace kiv::parser::peg {

enum class Kind : uint8_t { Normal, Atomic, Silent };

template <Rule Id, Kind K, typename Body>
struct RuleDef {
  static constexpr Rule id = Id;
  static constexpr Kind kind = K;
  static constexpr bool nullable() { return kNullable<Body>; }
  static constexpr CharSet first() { return kFirst<Body>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    using Inner = std::conditional_t<K == Kind::Atomic, typename C::AsAtomic, C>;
    if constexpr (K != Kind::Silent && C::builds_nodes) {
      return build<Inner>(state);
    } else if constexpr (K != Kind::Silent && C::tracks_failures) {
      return track<C, Inner>(state);
    } else {
      return plain<Inner>(state);
    }
  }

 private:
  // Rules are real functions (they recurse); the compiler inlines the small ones.
  template <typename Inner>
  static bool plain(MatchState& state) {
    return Body::template match<Inner>(state);
  }

  template <typename Inner>
  static bool build(MatchState& state) {
    if (state.nodes.size() >= NodeBuffer::kMaxNodes) {
      state.stop(Abort::TreeTooLarge);
      return false;
    }
    state.step();
    uint32_t index = state.nodes.open(Id, static_cast<uint32_t>(state.pos));
    if (Body::template match<Inner>(state)) {
      state.nodes.close(index, static_cast<uint32_t>(state.pos));
      return true;
    }
    state.nodes.truncate(index);
    return false;
  }

  // A failure is recorded as expected; inside a negative lookahead, a success is recorded
  // as unexpected instead.
  template <typename C, typename Inner>
  static bool track(MatchState& state) {
    constexpr bool negative = C::look == Look::Negative;
    state.step();
    size_t start = state.pos;
    FailureTracker::Mark mark = state.tracker.mark(start);
    bool matched = Body::template match<Inner>(state);
    if (state.aborted()) return false;
    if (matched == negative) state.tracker.record(Id, start, mark, negative);
    return matched;
  }
};

template <Rule Id, typename... Items>
using Normal = RuleDef<Id, Kind::Normal, SeqOf<Items...>>;
template <Rule Id, typename... Items>
using Atomic = RuleDef<Id, Kind::Atomic, SeqOf<Items...>>;
template <Rule Id, typename... Items>
using Silent = RuleDef<Id, Kind::Silent, SeqOf<Items...>>;

// The implicit skipping of a grammar: whitespace, then comments each followed by
// whitespace. Both rules run atomically.
template <typename Whitespace, typename Comment>
struct ImplicitSkip {
  static bool could_start(unsigned c) {
    static constexpr ByteTable kStarts = to_table(kFirst<Whitespace> | kFirst<Comment>);
    return kStarts[c];
  }

  template <typename C>
  static void run(MatchState& state) {
    using A = typename C::AsAtomic;
    while (may_start<A, Whitespace>(state) && Whitespace::template match<A>(state)) {
    }
    while (may_start<A, Comment>(state) && Comment::template match<A>(state)) {
      while (may_start<A, Whitespace>(state) && Whitespace::template match<A>(state)) {
      }
    }
  }
};

}  // namespace kiv::parser::peg
