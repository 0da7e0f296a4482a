// The PEG engine on tiny grammars: rule kinds, implicit skipping, choice, repetition,
// lookahead, case-insensitive literals, Unicode classes, failure tracking and nesting.
// The tiny grammars borrow rule identifiers of the real grammar as their names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/parse_tree.h"
#include "parser/peg/rule_def.h"
#include "parser/peg/terminals.h"
#include "parser/syntax_error_message.h"

namespace kiv::parser::peg {
namespace {

using R = kiv::parser::Rule;
template <FixedString Text>
using L = Lit<Text>;
template <FixedString Text>
using I = ILit<Text>;
using Lower = Range<'a', 'z'>;

// clang-format off
struct ws : Silent<R::WHITESPACE, Choice<L<" ">, L<"\n">>> {};
struct comment : Silent<R::COMMENT, L<"#">, Star<Not<L<"\n">>, AnyChar>> {};
using TestSkip = ImplicitSkip<ws, comment>;

struct word : Atomic<R::identifier, Plus<Lower>> {};
struct digit_run : Atomic<R::number, Plus<Range<'0', '9'>>> {};
struct two_words : Normal<R::program, word, word> {};
// A normal rule: skips inside when called normally, not when called from an atomic rule.
struct spaced_pair : Normal<R::string_content, word, word> {};
struct atomic_pair : Atomic<R::name, spaced_pair> {};
// A silent rule leaves no node of its own; rules inside it still do.
struct quiet_dash_word : Silent<R::escape_sequence, L<"-">, word> {};
struct words_with_quiet : Normal<R::file_header, word, quiet_dash_word, word> {};
struct word_list : Normal<R::import_named, Star<word>> {};
struct word_plus : Normal<R::import_item, Plus<word>> {};
struct two_or_three : Normal<R::string_array, Repeat<2, 3, word>> {};
struct ab_then_c : Normal<R::version, Choice<L<"a">, L<"ab">>, L<"c">> {};
struct keyword : Normal<R::boolean, I<"select">> {};
struct not_keyword_word : Normal<R::annotation_value, Not<keyword>, word> {};
struct peeked_word : Normal<R::member_access, And<word>, Lower> {};
struct letters : Atomic<R::identifier, Plus<Letter>> {};
struct numbers : Atomic<R::number, Plus<NumberChar>> {};
struct whole : Normal<R::program, StartOfInput, word, Normal<R::EOI, EndOfInput>> {};

// Tracking: a single inner failure is reported instead of the rule that contains it.
struct only_word : Normal<R::declaration, word> {};
struct word_or_digits : Normal<R::declaration_inner, Choice<word, digit_run>> {};
struct word_then_digits : Normal<R::entity_decl, word, digit_run> {};
struct not_digits_then_any : Normal<R::resource_decl, Not<digit_run>, AnyChar> {};
struct digits_ahead : Normal<R::flow_decl, And<digit_run>, AnyChar> {};
struct quiet_digits : Normal<R::role_decl, Choice<Silent<R::unit_decl, Plus<Range<'0', '9'>>>, word>> {};
struct quiet_wrapped_digits : Normal<R::role_decl, Choice<Silent<R::unit_decl, digit_run>, word>> {};
struct atomic_inner : Atomic<R::policy_decl, Choice<word, digit_run>> {};

// Nesting: "(" nested ")" / word.
struct nested : Normal<R::expression, Choice<Seq<L<"(">, Nesting<nested>, L<")">>, word>> {};
// clang-format on

struct Outcome {
  bool matched = false;
  size_t end = 0;
  std::string tree;     // nodes as nested "(rule text)" in build mode
  std::string failure;  // "{furthest}: {message}" in diagnose mode
  Abort abort = Abort::None;
};

std::string render(ParseNode node) {
  std::string out = "(" + std::string(node.rule_name());
  if (node.has_children()) {
    for (ParseNode child : node.children()) out += " " + render(child);
  } else {
    out += " '" + std::string(node.text()) + "'";
  }
  return out + ")";
}

template <typename Start>
Outcome run(std::string_view text, size_t nesting_limit = 64) {
  Outcome outcome;
  MatchState build(text, nesting_limit);
  outcome.matched = Start::template match<Context<Mode::Build, false, Look::None, TestSkip>>(build);
  outcome.end = build.pos;
  outcome.abort = build.abort;
  if (outcome.matched && !build.aborted()) {
    ParseTree tree(text, std::move(build.nodes));
    if (tree.node_count() > 0) outcome.tree = render(tree.root());
  }
  MatchState diagnose(text, nesting_limit);
  bool diagnosed = Start::template match<Context<Mode::Diagnose, false, Look::None, TestSkip>>(diagnose);
  EXPECT_EQ(diagnosed, outcome.matched) << "build and diagnose disagree on " << text;
  outcome.failure = std::to_string(diagnose.tracker.furthest()) + ": " +
                    syntax_error_message(diagnose.tracker.expected(), diagnose.tracker.unexpected());
  return outcome;
}

TEST(PegEngine, NormalRulesSkipBetweenItemsAtomicRulesDoNot) {
  Outcome spaced = run<two_words>("ab \n # note\n  cd");
  EXPECT_TRUE(spaced.matched);
  EXPECT_EQ(spaced.tree, "(program (identifier 'ab') (identifier 'cd'))");
  EXPECT_FALSE(run<two_words>(" ab cd").matched);  // nothing is skipped before the first item
  EXPECT_EQ(run<two_words>("ab cd  ").end, 5u);    // nor after the last

  // Atomicity reaches into called rules: no skipping, and no nodes below the atomic one.
  EXPECT_EQ(run<spaced_pair>("ab cd").tree, "(string_content (identifier 'ab') (identifier 'cd'))");
  EXPECT_FALSE(run<atomic_pair>("ab cd").matched);
  // Within an atomic rule, the inner normal rule's two words need no separator... and a
  // single word then fails, since `word` is greedy.
  EXPECT_FALSE(run<atomic_pair>("abcd").matched);
}

TEST(PegEngine, SilentRulesConsumeWithoutNodes) {
  Outcome outcome = run<words_with_quiet>("ab -cd ef");
  EXPECT_TRUE(outcome.matched);
  EXPECT_EQ(outcome.tree, "(file_header (identifier 'ab') (identifier 'cd') (identifier 'ef'))");
}

TEST(PegEngine, RepetitionSkipsBetweenRepetitions) {
  EXPECT_EQ(run<word_list>("ab cd  ef ").tree,
            "(import_named (identifier 'ab') (identifier 'cd') (identifier 'ef'))");
  EXPECT_EQ(run<word_list>("ab cd  ef ").end, 9u);
  Outcome empty = run<word_list>("");
  EXPECT_TRUE(empty.matched);
  EXPECT_EQ(empty.tree, "(import_named '')");
  EXPECT_FALSE(run<word_plus>("").matched);
  EXPECT_EQ(run<word_plus>("ab # c\n cd").tree, "(import_item (identifier 'ab') (identifier 'cd'))");
  EXPECT_FALSE(run<two_or_three>("ab").matched);
  EXPECT_TRUE(run<two_or_three>("ab cd").matched);
  Outcome capped = run<two_or_three>("ab cd ef gh");
  EXPECT_TRUE(capped.matched);
  EXPECT_EQ(capped.end, 8u);
}

TEST(PegEngine, OrderedChoiceCommitsToTheFirstMatch) {
  // "a" wins over "ab"; the choice is not re-entered when "c" then fails.
  EXPECT_FALSE(run<ab_then_c>("abc").matched);
  EXPECT_TRUE(run<ab_then_c>("ac").matched);
}

TEST(PegEngine, LookaheadConsumesNothing) {
  EXPECT_FALSE(run<not_keyword_word>("selection").matched);  // the keyword has no boundary
  EXPECT_FALSE(run<not_keyword_word>("SeLeCt").matched);
  EXPECT_EQ(run<not_keyword_word>("other").tree, "(annotation_value (identifier 'other'))");
  Outcome peeked = run<peeked_word>("xy");
  EXPECT_TRUE(peeked.matched);
  EXPECT_EQ(peeked.end, 1u);
  EXPECT_EQ(peeked.tree, "(member_access 'x')");  // no node from inside the lookahead
  EXPECT_FALSE(run<peeked_word>("1").matched);
}

TEST(PegEngine, CaseInsensitiveLiteralsFoldAsciiOnly) {
  for (std::string_view text : {"select", "SELECT", "sElEcT"})
    EXPECT_TRUE(run<keyword>(text).matched) << text;
  for (std::string_view text : {"selec", "sel3ct",
                                "\xC5\xBF"
                                "elect",
                                "selec\xE2\x80\xA0"}) {
    EXPECT_FALSE(run<keyword>(text).matched) << text;
  }
}

TEST(PegEngine, UnicodeLetterAndNumberClasses) {
  for (std::string_view text : {"abcXYZ", "é", "Жук", "数量", "\xF0\x90\x90\x80", "ǅ", "ʰ"}) {
    Outcome outcome = run<letters>(text);
    EXPECT_TRUE(outcome.matched && outcome.end == text.size()) << text;
  }
  for (std::string_view text : {"0123", "٣", "Ⅷ", "½", "𝟘"}) {
    Outcome outcome = run<numbers>(text);
    EXPECT_TRUE(outcome.matched && outcome.end == text.size()) << text;
  }
  for (std::string_view text : {"_", "😀", "1", "-", " ", "\xCC\x81"})
    EXPECT_FALSE(run<letters>(text).matched) << text;
  for (std::string_view text : {"a", "_", "."}) EXPECT_FALSE(run<numbers>(text).matched) << text;
}

TEST(PegEngine, StartAndEndOfInput) {
  EXPECT_EQ(run<whole>("abc").tree, "(program (identifier 'abc') (EOI ''))");
  EXPECT_EQ(run<whole>("abc  ").tree, "(program (identifier 'abc') (EOI ''))");
  EXPECT_FALSE(run<whole>("abc d").matched);
}

TEST(PegTracking, FurthestFailureRules) {
  // One failing inner rule is reported in place of its parent.
  EXPECT_EQ(run<only_word>("1").failure, "0: expected identifier");
  // Several inner failures at the same position are replaced by the parent.
  EXPECT_EQ(run<word_or_digits>("-").failure, "0: expected declaration_inner");
  // A failure further on replaces everything recorded before it.
  EXPECT_EQ(run<word_then_digits>("ab x").failure, "3: expected number");
  // Silent rules and rules inside atomic ones are never recorded; rules inside silent
  // ones are.
  EXPECT_EQ(run<quiet_digits>("-").failure, "0: expected identifier");
  EXPECT_EQ(run<quiet_wrapped_digits>("-").failure, "0: expected role_decl");
  EXPECT_EQ(run<atomic_inner>("-").failure, "0: expected policy_decl");
}

TEST(PegTracking, LookaheadRecordings) {
  // A success inside a negative lookahead is unexpected; the enclosing rule still fails.
  // The unexpected rule is the only recording inside the enclosing rule, so it stands alone.
  EXPECT_EQ(run<not_digits_then_any>("12").failure, "0: unexpected number");
  // A failure inside a negative lookahead is not recorded.
  EXPECT_TRUE(run<not_digits_then_any>("x").matched);
  EXPECT_EQ(run<not_digits_then_any>("x").failure, "0: unknown parsing error");
  // A failure inside a positive lookahead is expected as usual.
  EXPECT_EQ(run<digits_ahead>("x").failure, "0: expected number");
}

TEST(PegNesting, DepthIsBoundedAndAbortsTheMatch) {
  EXPECT_TRUE(run<nested>("((x))", 2).matched);
  Outcome deep = run<nested>("(((x)))", 2);
  EXPECT_FALSE(deep.matched);
  EXPECT_EQ(deep.abort, Abort::NestingTooDeep);
  // A level that cannot begin at the current byte does not count.
  EXPECT_FALSE(run<nested>("((-))", 2).matched);
  EXPECT_EQ(run<nested>("((-))", 2).abort, Abort::None);
  std::string huge(1000000, '(');
  Outcome outcome = run<nested>(huge, 256);
  EXPECT_EQ(outcome.abort, Abort::NestingTooDeep);
}

}  // namespace
}  // namespace kiv::parser::peg
