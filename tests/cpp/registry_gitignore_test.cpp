// The gitignore-style file selection dialect of the namespace registry's tree walk.
#include <gtest/gtest.h>

#include <string>

#include "registry/gitignore_glob.h"

namespace kiv::registry {
namespace {

// On a compile failure the test is marked failed but still gets a glob. It is compiled from "#", a
// comment that matches nothing, so the remaining cases keep running.
GitignoreGlob compiled(const std::string& pattern) {
  auto glob = GitignoreGlob::compile(pattern);
  EXPECT_TRUE(glob.has_value()) << pattern << ": " << (glob ? "" : glob.error());
  return glob ? *glob : *GitignoreGlob::compile("#");
}

struct SelectionCase {
  const char* pattern;
  const char* path;
  bool selected;
};

TEST(RegistryGitignoreGlob, SelectsFilesByTheirOwnPath) {
  const SelectionCase cases[] = {
      // No "/": a name at any depth.
      {"*.kiv", "a.kiv", true},
      {"*.kiv", "x/y/a.kiv", true},
      {"*.kiv", "a.kiv/x", false},  // a matching directory does not select its contents
      {"a.kiv", "x/a.kiv", true},
      {"a.kiv", "xa.kiv", false},
      // "*" alone is "/*".
      {"*", "a.kiv", true},
      {"*", "x/a.kiv", false},
      // Anchoring by a leading or inner "/".
      {"/*.kiv", "a.kiv", true},
      {"/*.kiv", "x/a.kiv", false},
      {"x/*.kiv", "x/a.kiv", true},
      {"x/*.kiv", "y/x/a.kiv", false},
      {"/x/y", "x/y", true},
      {"/x/y", "z/x/y", false},
      // "*", "?" and classes stay within one segment.
      {"x/*.kiv", "x/y/a.kiv", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"/x[!a]c", "x/c", false},
      {"/x[!a]c", "xbc", true},
      {"a**b", "axxb", true},
      {"a**b", "a/b", false},
      // Recursive segments.
      {"domain/**", "domain/a", true},
      {"domain/**", "domain/a/b", true},
      {"domain/**", "domain", false},
      {"domain/**", "domainx/a", false},
      {"**/a.kiv", "a.kiv", true},
      {"**/a.kiv", "x/y/a.kiv", true},
      {"a/**/b.kiv", "a/b.kiv", true},
      {"a/**/b.kiv", "a/x/y/b.kiv", true},
      {"a/**/b.kiv", "x/a/b.kiv", false},
      {"/**", "a/b", true},
      {"**", "a/b", true},
      // Trailing blanks, escapes of the first character.
      {"x  ", "x", true},
      {"x\t", "x", true},
      {"x\\ ", "x ", true},
      {"x\\ ", "x", false},
      {"x\\  ", "x ", true},
      {"x\\\\ ", "x\\", true},
      {"\\#x", "#x", true},
      {"\\!x", "!x", true},
      // Braces work as in single-path patterns.
      {"{a,b}.kiv", "x/b.kiv", true},
      {"{a,b}.kiv", "x/c.kiv", false},
      // Bytes outside UTF-8.
      {"*.kiv", "d/\xff.kiv", true},
  };
  for (const SelectionCase& test : cases) {
    EXPECT_EQ(compiled(test.pattern).matches(test.path), test.selected)
        << test.pattern << " vs " << test.path;
  }
}

// Blank lines, comments, negations and patterns ending in "/" select no files even when they
// compile, as "!{a,b}" does. An escaped "!" is a literal name and does select.
TEST(RegistryGitignoreGlob, SomePatternsSelectNoFiles) {
  const char* patterns[] = {"", "   ", "#x", "#", "!x", "!", "domain/", "/", "a/**/", "!{a,b}"};
  for (const char* pattern : patterns) {
    GitignoreGlob glob = compiled(pattern);
    EXPECT_FALSE(glob.selects_files()) << pattern;
    EXPECT_FALSE(glob.matches("x")) << pattern;
    EXPECT_FALSE(glob.matches("domain/x")) << pattern;
  }
  EXPECT_TRUE(compiled("x").selects_files());
  EXPECT_TRUE(compiled("\\!").selects_files());
}

// Negated and directory-only patterns are still compiled, so "!{a" and "x[z-a]/" report their
// syntax errors.
TEST(RegistryGitignoreGlob, ReportsPatternsThatDoNotCompile) {
  const std::pair<const char*, const char*> cases[] = {
      {"[a", "unclosed character class; missing ']'"},
      {"!{a", "unclosed alternate group; missing '}'"},
      {"x[z-a]/", "invalid range 'z-a' in character class"},
      {"a}", "unopened alternate group; missing '{' (escape a literal '}' as '\\}')"},
      {"a\\", "dangling '\\' at the end of the pattern"},
  };
  for (const auto& [pattern, message] : cases) {
    auto glob = GitignoreGlob::compile(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_EQ(glob.error(), message) << pattern;
  }
  // A comment is never read as a pattern.
  EXPECT_TRUE(GitignoreGlob::compile("#[").has_value());
}

// The path has five thousand segments. The repeated "**" and "*" must still finish quickly with
// the right answer, whether the last segment matches or not.
TEST(RegistryGitignoreGlob, StaysLinearOnPathologicalPatterns) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "x/";
  EXPECT_FALSE(compiled("**/**/**/**/**/**/a").matches(deep + "b"));
  EXPECT_TRUE(compiled("**/**/**/**/**/**/a").matches(deep + "a"));
  EXPECT_FALSE(compiled("*a*a*a*a*a*a*a*a*b").matches(deep + std::string(20000, 'a')));
}

}  // namespace
}  // namespace kiv::registry
