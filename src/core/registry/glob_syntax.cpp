// Reading glob patterns into tokens.
#include "registry/glob_syntax.h"

#include <fmt/format.h>

#include <optional>

#include "util/unicode.h"

namespace kiv::registry {

GlobChar next_glob_char(std::string_view text, size_t& offset) {
  size_t start = offset;
  int32_t code_point = util::decode_utf8(text, offset);
  // A negative result marks invalid UTF-8; the byte at the start becomes its own character, e.g.
  // byte 0xFF gives kInvalidByteBase + 0xFF.
  if (code_point < 0) return kInvalidByteBase + static_cast<unsigned char>(text[start]);
  return code_point;
}

void append_glob_char(std::string& out, GlobChar character) {
  // Inverse of next_glob_char: an invalid-byte character writes back its single byte, anything
  // else its UTF-8 encoding.
  if (character >= kInvalidByteBase) {
    out.push_back(static_cast<char>(character - kInvalidByteBase));
  } else {
    util::append_utf8(out, character);
  }
}

bool GlobClass::contains(GlobChar character) const {
  bool listed = false;
  for (const auto& [low, high] : ranges) {
    if (low <= character && character <= high) {
      listed = true;
      break;
    }
  }
  // Inequality flips the listing for negated classes: "[!a-c]" lists "b", so contains gives false
  // for it.
  return listed != negated;
}

namespace {

class GlobParser {
 public:
  explicit GlobParser(std::string_view pattern) : pattern_(pattern) {}

  std::expected<GlobSyntax, std::string> run() {
    while (offset_ < pattern_.size()) {
      GlobChar character = next_glob_char(pattern_, offset_);
      std::string error;
      // Invalid-byte characters lie above every ASCII case label, so they always fall to the
      // default literal.
      switch (character) {
        case '\\':
          // A final "\" has nothing to escape; otherwise the next character is literal whatever it
          // is, so "\*" and "\{" match themselves.
          if (offset_ == pattern_.size()) return std::unexpected("dangling '\\' at the end of the pattern");
          add_literal(next_glob_char(pattern_, offset_));
          break;
        case '?':
          add(GlobToken::Kind::AnyChar);
          break;
        case '*':
          add_stars();
          break;
        case '[':
          error = add_class();
          if (!error.empty()) return std::unexpected(std::move(error));
          break;
        case '{':
          ++open_groups_;
          add(GlobToken::Kind::GroupOpen);
          break;
        case '}':
          // open_groups_ tracks nesting depth; "," and "}" act specially only while it is above
          // zero.
          if (open_groups_ == 0) {
            return std::unexpected("unopened alternate group; missing '{' (escape a literal '}' as '\\}')");
          }
          --open_groups_;
          add(GlobToken::Kind::GroupClose);
          break;
        case ',':
          if (open_groups_ > 0) {
            add(GlobToken::Kind::GroupSeparator);
          } else {
            add_literal(character);
          }
          break;
        default:
          add_literal(character);
      }
    }
    if (open_groups_ > 0) return std::unexpected("unclosed alternate group; missing '}'");
    return std::move(syntax_);
  }

 private:
  void add(GlobToken::Kind kind) { syntax_.tokens.push_back(GlobToken{kind}); }
  void add_literal(GlobChar character) {
    syntax_.tokens.push_back(GlobToken{GlobToken::Kind::Literal, character});
  }

  // A run of "*" after the first one has been read. Two or more that form a whole path
  // segment are recursive; anything else is one plain "*".
  void add_stars() {
    size_t count = 1;
    // The whole run is consumed, so "***" is one token; comparing bytes is enough since "*" is
    // ASCII.
    while (offset_ < pattern_.size() && pattern_[offset_] == '*') {
      ++offset_;
      ++count;
    }
    if (count >= 2 && segment_starts_here()) {
      if (offset_ == pattern_.size()) return add(GlobToken::Kind::AnyRun);
      if (pattern_[offset_] == '/') {
        ++offset_;
        return add(GlobToken::Kind::AnySegments);
      }
    }
    add(GlobToken::Kind::Star);
  }

  bool segment_starts_here() const {
    if (syntax_.tokens.empty()) return true;
    const GlobToken& previous = syntax_.tokens.back();
    return previous.kind == GlobToken::Kind::AnySegments ||
           (previous.kind == GlobToken::Kind::Literal && previous.character == '/');
  }

  // One member of a class, with "\" escaping; nullopt at the end of the pattern.
  std::optional<GlobChar> class_member() {
    if (offset_ == pattern_.size()) return std::nullopt;
    GlobChar character = next_glob_char(pattern_, offset_);
    if (character != '\\') return character;
    // Running out of pattern, even right after a "\", leaves the class unclosed.
    if (offset_ == pattern_.size()) return std::nullopt;
    return next_glob_char(pattern_, offset_);
  }

  // The class after its "["; an error message, or empty on success.
  std::string add_class() {
    static constexpr const char* kUnclosed = "unclosed character class; missing ']'";
    GlobClass glob_class;
    if (offset_ < pattern_.size() && (pattern_[offset_] == '!' || pattern_[offset_] == '^')) {
      glob_class.negated = true;
      ++offset_;
    }
    bool first = true;
    while (true) {
      if (offset_ == pattern_.size()) return kUnclosed;
      // The `first` flag lets "]" right after "[" or "[!" be a member: "[]]" holds "]".
      if (pattern_[offset_] == ']' && !first) {
        ++offset_;
        break;
      }
      first = false;
      std::optional<GlobChar> low = class_member();
      if (!low) return kUnclosed;
      GlobChar high = *low;
      // A "-" starts a range only when a non-"]" follows: "[a-]" holds "a" and "-", and "[-a]"
      // holds "-" and "a".
      bool is_range =
          offset_ + 1 < pattern_.size() && pattern_[offset_] == '-' && pattern_[offset_ + 1] != ']';
      if (is_range) {
        ++offset_;
        std::optional<GlobChar> end = class_member();
        if (!end) return kUnclosed;
        high = *end;
        // A reversed range such as "[z-a]" is reported as "invalid range 'z-a' in character
        // class".
        if (high < *low) {
          std::string range;
          append_glob_char(range, *low);
          range.push_back('-');
          append_glob_char(range, high);
          return fmt::format("invalid range '{}' in character class", range);
        }
      }
      glob_class.ranges.emplace_back(*low, high);
    }
    // The token's index is the class's position, taken before the push.
    syntax_.tokens.push_back(
        GlobToken{GlobToken::Kind::Class, 0, static_cast<uint32_t>(syntax_.classes.size())});
    syntax_.classes.push_back(std::move(glob_class));
    return {};
  }

  std::string_view pattern_;
  size_t offset_ = 0;
  size_t open_groups_ = 0;
  GlobSyntax syntax_;
};

}  // namespace

std::expected<GlobSyntax, std::string> parse_glob(std::string_view pattern) {
  // Each call uses a fresh parser, so no state carries between patterns.
  return GlobParser(pattern).run();
}

}  // namespace kiv::registry
