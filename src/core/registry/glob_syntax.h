// The syntax shared by the registry's two glob dialects, read into tokens.
//
// Both dialects (path_glob.h for a single path, gitignore_glob.h for the tree walk) use
// the same characters; they differ only in what the wildcards may cross and in how a
// pattern is anchored. The syntax:
//
//   ?          one character
//   *          a run of characters
//   **         recursive, but only as a whole path segment: "**/" at the start of the
//              pattern or after "/" matches nothing or any run of segments ending in "/";
//              "**" as the whole pattern or as the last segment (after "/") matches any
//              text. Anywhere else (next to other characters, or directly inside braces)
//              "**" is the same as "*".
//   [...]      one character of the list: single characters and ranges "a-z"; "!" or "^"
//              first negates; "]" first is a member; "-" first or last is a member; "\"
//              escapes the next character. There are no named classes ("[:alpha:]").
//   {a,b,c}    any one of the alternatives; alternatives may be empty and may nest.
//              Outside braces "," is an ordinary character.
//   \x         the character x itself.
//
// A stray "]" is an ordinary character; a stray "}" is an error (escape it as "\}").
// Characters are Unicode code points of the UTF-8 text; a byte that is not part of valid
// UTF-8 counts as one character of its own, so any file name can be matched.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::registry {

// One character: a code point, or kInvalidByteBase + byte for a byte outside valid UTF-8.
using GlobChar = int32_t;
inline constexpr GlobChar kInvalidByteBase = 0x110000;

// Reads the character at `text[offset]` and advances `offset` past it.
GlobChar next_glob_char(std::string_view text, size_t& offset);
// Appends the bytes of one character.
void append_glob_char(std::string& out, GlobChar character);

struct GlobClass {
  std::vector<std::pair<GlobChar, GlobChar>> ranges;  // inclusive
  bool negated = false;

  bool contains(GlobChar character) const;
};

struct GlobToken {
  enum class Kind {
    Literal,         // `character`
    AnyChar,         // "?"
    Star,            // "*"
    AnySegments,     // "**/" as a whole segment: nothing, or any text ending in "/"
    AnyRun,          // "**" as the last segment: any text
    Class,           // `class_index` into GlobSyntax::classes
    GroupOpen,       // "{"
    GroupSeparator,  // "," inside braces
    GroupClose,      // "}"
  };

  Kind kind;
  GlobChar character = 0;
  uint32_t class_index = 0;
};

struct GlobSyntax {
  std::vector<GlobToken> tokens;
  std::vector<GlobClass> classes;
};

// The tokens of `pattern`, or a message naming what is wrong with it.
std::expected<GlobSyntax, std::string> parse_glob(std::string_view pattern);

}  // namespace kiv::registry
