// The single-path glob dialect of the namespace registry, and its literal prefix.
#include <gtest/gtest.h>

#include <string>

#include "registry/path_glob.h"

namespace kiv::registry {
namespace {

// A compile failure is recorded and counts as no match, so one bad pattern fails its own case
// without stopping the loop.
bool glob_matches(const std::string& pattern, const std::string& path) {
  auto glob = PathGlob::compile(pattern);
  EXPECT_TRUE(glob.has_value()) << pattern << ": " << (glob ? "" : glob.error());
  return glob && glob->matches(path);
}

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

// Unlike the gitignore dialect, a pattern must match the whole path, and "*" and "?" cross "/".
// "?" takes one UTF-8 character, so the two bytes of é count as one; each byte outside UTF-8 is a
// character alone. In classes, a "]" placed first is literal, "-" at either end is literal, "!" or
// "^" negates, and a negated class also matches "/". Braces nest, may hold an empty alternative
// and may contain "**".
TEST(RegistryPathGlob, MatchesWholePaths) {
  const MatchCase cases[] = {
      {"domain/core/**", "domain/core/a.kiv", true},
      {"domain/core/**", "domain/core/x/y.kiv", true},
      {"domain/core/**", "domain/core", false},
      {"domain/core/**", "domain/corex/a.kiv", false},
      {"domain/**", "domain/core/a.kiv", true},
      {"a.kiv", "a.kiv", true},
      {"a.kiv", "x/a.kiv", false},
      {"a.kiv", "a.kivx", false},
      {"A.kiv", "a.kiv", false},
      // "*" and "?" cross "/" in this dialect.
      {"*.kiv", "a.kiv", true},
      {"*.kiv", "a/b/c.kiv", true},
      {"*.kiv", "a.kivx", false},
      {"*", "", true},
      {"a*b", "a/x/b", true},
      {"?", "a", true},
      {"?", "/", true},
      {"?", "\xc3\xa9", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "a/c", true},
      // Recursive segments.
      {"**", "", true},
      {"**", "a/b/c", true},
      {"**/a.kiv", "a.kiv", true},
      {"**/a.kiv", "x/y/a.kiv", true},
      {"**/a.kiv", "xa.kiv", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a/**/**/b", "a/b", true},
      {"a**b", "a/x/b", true},
      {"a/**b", "a/x/yb", true},
      // Classes.
      {"[abc].kiv", "b.kiv", true},
      {"[abc].kiv", "d.kiv", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},
      {"[!a]x", "/x", true},
      {"[^a]x", "ax", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[-a]", "-", true},
      {"[\\]]", "]", true},
      {"[\\!]", "!", true},
      {"[\xc3\xa9-\xc3\xaa]", "\xc3\xaa", true},
      {"[\xc3\xa9-\xc3\xaa]", "e", false},
      // Braces.
      {"{a,b}.kiv", "a.kiv", true},
      {"{a,b}.kiv", "b.kiv", true},
      {"{a,b}.kiv", "c.kiv", false},
      {"x{,y}", "x", true},
      {"x{,y}", "xy", true},
      {"{a,{b,c}d}", "a", true},
      {"{a,{b,c}d}", "cd", true},
      {"{a,{b,c}d}", "b", false},
      {"{a/**/b,c}", "a/b", true},
      {"{a/**/b,c}", "c", true},
      {"src/{core,billing}/*.kiv", "src/billing/x.kiv", true},
      {"src/{core,billing}/*.kiv", "src/other/x.kiv", false},
      // Escapes and ordinary characters.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\{a\\}", "{a}", true},
      {"a,b", "a,b", true},
      {"a]", "a]", true},
      {"#x", "#x", true},
      {"!x", "!x", true},
      // Bytes outside UTF-8 are characters of their own.
      {"*", "\xff\xfe", true},
      {"a?", "a\xff", true},
      {"\xff", "\xff", true},
      {"?", "\xff\xfe", false},
  };
  for (const MatchCase& test : cases) {
    EXPECT_EQ(glob_matches(test.pattern, test.path), test.matches) << test.pattern << " vs " << test.path;
  }
}

// "[]" is unclosed because a "]" right after "[" is a literal member. An escape inside a class
// still needs a later "]".
TEST(RegistryPathGlob, ReportsPatternsThatDoNotCompile) {
  const std::pair<const char*, const char*> cases[] = {
      {"[a", "unclosed character class; missing ']'"},
      {"[", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[a-", "unclosed character class; missing ']'"},
      {"[a\\", "unclosed character class; missing ']'"},
      {"x[z-a]", "invalid range 'z-a' in character class"},
      {"{a,b", "unclosed alternate group; missing '}'"},
      {"{a,{b}", "unclosed alternate group; missing '}'"},
      {"a}", "unopened alternate group; missing '{' (escape a literal '}' as '\\}')"},
      {"a\\", "dangling '\\' at the end of the pattern"},
  };
  for (const auto& [pattern, message] : cases) {
    auto glob = PathGlob::compile(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_EQ(glob.error(), message) << pattern;
  }
}

// A backtracking matcher takes exponential time on these; the automaton reads each
// path once.
TEST(RegistryPathGlob, StaysLinearOnPathologicalPatterns) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "x/";
  EXPECT_FALSE(glob_matches("**/**/**/**/**/**/a", deep + "b"));
  EXPECT_TRUE(glob_matches("**/**/**/**/**/**/a", deep + "a"));
  EXPECT_FALSE(glob_matches("*a*a*a*a*a*a*a*a*b", std::string(20000, 'a')));
  // Alternatives with equal branches must not multiply the work either.
  EXPECT_FALSE(glob_matches("{*a,*a}{*a,*a}{*a,*a}{*a,*a}b", std::string(20000, 'a')));
  std::string long_pattern;
  // Two thousand "*?" pairs need at least two thousand characters. The final "b" never appears in
  // the path, so the answer must be false after one pass over three thousand bytes.
  for (int i = 0; i < 2000; ++i) long_pattern += "*?";
  EXPECT_FALSE(glob_matches(long_pattern + "b", std::string(3000, 'a')));
}

// The prefix is the run of bytes before the first special character. In these cases it stops at
// "*", a backslash, "]", "}" and "{", so an escape or a brace cuts it short even when a literal
// follows. It counts bytes, so é alone gives 2.
TEST(RegistryPathGlob, LiteralPrefixLength) {
  const std::pair<const char*, size_t> cases[] = {
      {"domain/core/**", 12}, {"domain/**", 7}, {"*.kiv", 0}, {"abc", 3}, {"a\\*", 1}, {"a]b", 1}, {"a}b", 1},
      {"x{a,b}", 1},          {"\xc3\xa9*", 2}, {"", 0},
  };
  for (const auto& [pattern, length] : cases) EXPECT_EQ(literal_prefix_length(pattern), length) << pattern;
}

}  // namespace
}  // namespace kiv::registry
