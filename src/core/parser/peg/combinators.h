// Composite expressions: sequence, ordered choice, repetition, lookahead and nesting.
// In a non-atomic context, whitespace and comments are skipped between the items of a
// sequence and between repetitions, never before the first or after the last. Every
// expression leaves the position and the tree as it found them when it fails.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "parser/peg/expression_traits.h"
#include "parser/peg/terminals.h"

namespace kiv::parser::peg {

template <typename Item>
struct Not;
template <typename... Items>
struct Seq;

namespace detail {

template <typename First, typename... Rest>
constexpr bool all_nullable() {
  if constexpr (!kNullable<First>) {
    return false;
  } else if constexpr (sizeof...(Rest) == 0) {
    return true;
  } else {
    return all_nullable<Rest...>();
  }
}

// The first bytes of a sequence: those of its leading items up to the first that must
// consume input. Stopping there keeps the computation away from recursive rules.
template <typename First, typename... Rest>
constexpr CharSet sequence_first() {
  if constexpr (!kNullable<First> || sizeof...(Rest) == 0) {
    return kFirst<First>;
  } else {
    return kFirst<First> | sequence_first<Rest...>();
  }
}

template <typename C, bool IsFirst, typename Item, typename... Rest>
KIV_PEG_INLINE bool match_items(MatchState& state) {
  if constexpr (!IsFirst) skip<C>(state);
  if (!may_start<C, Item>(state) || !Item::template match<C>(state)) return false;
  if constexpr (sizeof...(Rest) == 0) {
    return true;
  } else {
    return match_items<C, false, Rest...>(state);
  }
}

// (!"a" !"b" ... ANY), with one-byte literals: any character but those bytes, in one test.
template <typename Item>
struct CharExcept : std::false_type {};
template <typename... Items>
struct CharExceptItems : std::false_type {};
template <>
struct CharExceptItems<AnyChar> : std::true_type {
  static bool excluded(unsigned) { return false; }
};
template <FixedString Text, typename... Rest>
struct CharExceptItems<Not<Lit<Text>>, Rest...>
    : std::bool_constant<Text.size() == 1 && static_cast<unsigned char>(Text.chars[0]) < 0x80 &&
                         CharExceptItems<Rest...>::value> {
  static bool excluded(unsigned c) {
    return c == static_cast<unsigned char>(Text.chars[0]) || CharExceptItems<Rest...>::excluded(c);
  }
};
template <typename... Items>
struct CharExcept<Seq<Items...>> : CharExceptItems<Items...> {
  KIV_PEG_INLINE static bool match(MatchState& state) {
    unsigned c = state.peek();
    if (c == 256 || CharExceptItems<Items...>::excluded(c)) return false;
    size_t length = utf8_length(static_cast<unsigned char>(c));
    state.pos += length <= state.remaining() ? length : state.remaining();
    return true;
  }
};

}  // namespace detail

// a b c: all in order.
template <typename... Items>
struct Seq {
  static_assert(sizeof...(Items) > 0);
  static constexpr bool nullable() { return detail::all_nullable<Items...>(); }
  static constexpr CharSet first() { return detail::sequence_first<Items...>(); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if constexpr (detail::CharExcept<Seq>::value) {
      return detail::CharExcept<Seq>::match(state);
    } else {
      size_t position = state.pos;
      [[maybe_unused]] size_t nodes = state.nodes.size();
      if (detail::match_items<C, true, Items...>(state)) return true;
      state.pos = position;
      if constexpr (C::builds_nodes) state.nodes.truncate(nodes);
      return false;
    }
  }
};

// Several items stand for their sequence; one item for itself.
template <typename... Items>
struct AsOne {
  using type = Seq<Items...>;
};
template <typename Item>
struct AsOne<Item> {
  using type = Item;
};
template <typename... Items>
using SeqOf = typename AsOne<Items...>::type;

namespace detail {

// Expressions that match exactly one byte from their first set: one-byte literals and
// ASCII ranges. A choice of them is a set test.
template <typename Expression>
inline constexpr bool kSingleByte = false;
template <FixedString Text>
inline constexpr bool kSingleByte<Lit<Text>> = Text.size() == 1 &&
                                               static_cast<unsigned char>(Text.chars[0]) < 0x80;
template <char First, char Last>
inline constexpr bool kSingleByte<Range<First, Last>> = true;

// An abort ends the choice: no later alternative may succeed on an aborted match.
template <typename C, typename Alternative, typename... Rest>
KIV_PEG_INLINE bool choose(MatchState& state) {
  if (may_start<C, Alternative>(state) && Alternative::template match<C>(state)) return true;
  if constexpr (sizeof...(Rest) == 0) {
    return false;
  } else {
    return !state.aborted() && choose<C, Rest...>(state);
  }
}

}  // namespace detail

// a / b / c: the first alternative that matches.
template <typename... Alternatives>
struct Choice {
  static_assert(sizeof...(Alternatives) > 1);
  static constexpr bool nullable() { return (kNullable<Alternatives> || ...); }
  static constexpr CharSet first() { return (kFirst<Alternatives> | ...); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if constexpr ((detail::kSingleByte<Alternatives> && ...)) {
      if (!kFirstTable<Choice>[state.peek()]) return false;
      ++state.pos;
      return true;
    } else {
      return detail::choose<C, Alternatives...>(state);
    }
  }
};

// (items)?
template <typename... Items>
struct Opt {
  using Item = SeqOf<Items...>;
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return kFirst<Item>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if (may_start<C, Item>(state)) Item::template match<C>(state);
    return !state.aborted();
  }
};

namespace detail {

// Further repetitions after the first, each preceded by implicit skipping. Stops when an
// item fails or matches nothing. Returns the number of repetitions made, up to `limit`.
template <typename C, typename Item>
KIV_PEG_INLINE size_t repeat_more(MatchState& state, size_t limit) {
  size_t count = 0;
  while (count < limit) {
    size_t position = state.pos;
    [[maybe_unused]] size_t nodes = state.nodes.size();
    skip<C>(state);
    if (!may_start<C, Item>(state) || !Item::template match<C>(state) || state.pos == position) {
      state.pos = position;
      if constexpr (C::builds_nodes) state.nodes.truncate(nodes);
      break;
    }
    ++count;
  }
  return count;
}

}  // namespace detail

namespace detail {

// (!"text" ANY)*, atomically: every character up to the next occurrence of an ASCII text.
// On valid UTF-8 an ASCII byte never occurs inside a multi-byte character, so searching
// for the text's bytes equals stepping character by character.
template <typename Item>
struct ScanUntil : std::false_type {};
template <FixedString Text>
struct ScanUntil<Seq<Not<Lit<Text>>, AnyChar>> : std::true_type {
  static void run(MatchState& state) {
    const char* begin = state.text + state.pos;
    const char* end = state.text + state.size;
    std::string_view rest(begin, static_cast<size_t>(end - begin));
    size_t found = rest.find(Text.view());
    state.pos = found == std::string_view::npos ? state.size : state.pos + found;
  }
};

}  // namespace detail

// (items)*
template <typename... Items>
struct Star {
  using Item = SeqOf<Items...>;
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return kFirst<Item>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if constexpr (C::atomic && detail::ScanUntil<Item>::value) {
      detail::ScanUntil<Item>::run(state);
      return true;
    }
    if (may_start<C, Item>(state) && Item::template match<C>(state)) {
      detail::repeat_more<C, Item>(state, SIZE_MAX);
    }
    return !state.aborted();
  }
};

// (items)+
template <typename... Items>
struct Plus {
  using Item = SeqOf<Items...>;
  static constexpr bool nullable() { return kNullable<Item>; }
  static constexpr CharSet first() { return kFirst<Item>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if (!may_start<C, Item>(state) || !Item::template match<C>(state)) return false;
    detail::repeat_more<C, Item>(state, SIZE_MAX);
    return !state.aborted();
  }
};

// item{min,max}
template <size_t Min, size_t Max, typename Item>
struct Repeat {
  static_assert(Min >= 1 && Max >= Min);
  static constexpr bool nullable() { return kNullable<Item>; }
  static constexpr CharSet first() { return kFirst<Item>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    size_t position = state.pos;
    [[maybe_unused]] size_t nodes = state.nodes.size();
    if (may_start<C, Item>(state) && Item::template match<C>(state)) {
      size_t count = 1 + detail::repeat_more<C, Item>(state, Max - 1);
      if (count >= Min) return !state.aborted();
    }
    state.pos = position;
    if constexpr (C::builds_nodes) state.nodes.truncate(nodes);
    return false;
  }
};

// !item: succeeds, consuming nothing, where the item fails.
template <typename Item>
struct Not {
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return CharSet::all(); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    size_t position = state.pos;
    bool matched = Item::template match<typename C::InNegative>(state);
    state.pos = position;
    return !matched && !state.aborted();
  }
};

// &item: succeeds, consuming nothing, where the item matches.
template <typename Item>
struct And {
  static constexpr bool nullable() { return true; }
  static constexpr CharSet first() { return CharSet::all(); }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    size_t position = state.pos;
    bool matched = Item::template match<typename C::InPositive>(state);
    state.pos = position;
    return matched && !state.aborted();
  }
};

// An expression that opens one more level of nesting. The level only counts where the
// expression can begin: one that fails on its first byte cannot nest any deeper, and
// counting it would make the limit depend on which alternatives were tried.
template <typename Item>
struct Nesting {
  static constexpr bool nullable() { return kNullable<Item>; }
  static constexpr CharSet first() { return kFirst<Item>; }

  template <typename C>
  KIV_PEG_INLINE static bool match(MatchState& state) {
    if constexpr (!kNullable<Item>) {
      if (!kFirstTable<Item>[state.peek()]) return Item::template match<C>(state);
    }
    if (state.depth >= state.nesting_limit) {
      state.stop(Abort::NestingTooDeep);
      return false;
    }
    ++state.depth;
    bool matched = Item::template match<C>(state);
    --state.depth;
    return matched;
  }
};

}  // namespace kiv::parser::peg
