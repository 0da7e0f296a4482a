// The nesting bound of TOML texts: a single pass that skips strings and comments and
// counts dots and brackets.
#include "registry/toml_nesting.h"

#include <vector>

#include <fmt/format.h>

namespace kiv::registry {

namespace {

class NestingScanner {
 public:
  explicit NestingScanner(std::string_view text) : text_(text) {}

  std::optional<std::string> run() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '"' || c == '\'') {
        skip_string(c);
        continue;
      }
      if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        continue;
      }
      if (c == '\n') {
        if (open_.empty()) end_statement();
        advance();
        continue;
      }
      if (c == '[' && open_.empty() && statement_start_) {
        header_ = true;
        header_dots_ = 0;
      }
      if (c != ' ' && c != '\t' && c != '\r') statement_start_ = false;
      if (c == '.') {
        if (header_ && open_.size() <= 2) {
          ++header_dots_;
        } else {
          ++dots_;
        }
      } else if (c == '[' || c == '{') {
        open_.push_back(dots_);
        open_dots_ += dots_;
        dots_ = 0;
      } else if (c == ']' || c == '}') {
        if (!open_.empty()) {
          dots_ = open_.back();
          open_dots_ -= dots_;
          open_.pop_back();
        }
        if (header_ && open_.empty() && (at_ + 1 >= text_.size() || text_[at_ + 1] != ']')) {
          header_ = false;
          table_dots_ = header_dots_;
          dots_ = 0;
        }
      } else if (c == ',') {
        dots_ = 0;
      }
      if (depth() > kMaxTomlNesting) return too_deep();
      advance();
    }
    return std::nullopt;
  }

 private:
  // Levels the text has built at this point: the header's tables (one more for an array
  // of tables), the tables of the keys on the way in, and one per open bracket.
  size_t depth() const {
    size_t header = header_ ? header_dots_ : table_dots_;
    return header + 2 + open_dots_ + open_.size() + dots_;
  }

  void end_statement() {
    dots_ = 0;
    statement_start_ = true;
  }

  void advance() {
    if (text_[at_] == '\n') {
      ++line_;
      line_start_ = at_ + 1;
    }
    ++at_;
  }

  // Skips a basic or literal string, single- or multi-line; an unterminated one runs to
  // the end of its line (single) or of the text (multi-line) and is left to the reader.
  void skip_string(char quote) {
    bool multi_line = text_.substr(at_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
    statement_start_ = false;
    at_ += multi_line ? 3 : 1;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\\' && quote == '"') {
        advance();
        if (at_ < text_.size()) advance();
        continue;
      }
      if (c == '\n' && !multi_line) return;
      if (c == quote) {
        if (!multi_line) {
          ++at_;
          return;
        }
        if (text_.substr(at_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
          at_ += 3;
          // A closing delimiter may be followed by up to two more quotes of the content.
          while (at_ < text_.size() && text_[at_] == quote) ++at_;
          return;
        }
      }
      advance();
    }
  }

  std::string too_deep() const {
    return fmt::format("tables and values nested deeper than {} levels at line {} column {}",
                       kMaxTomlNesting, line_, at_ - line_start_ + 1);
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  bool statement_start_ = true;
  bool header_ = false;
  size_t header_dots_ = 0;     // dots of the header being read
  size_t table_dots_ = 0;      // dots of the last complete header
  size_t dots_ = 0;            // dots of the current key or value
  size_t open_dots_ = 0;       // the sum of `open_`
  std::vector<size_t> open_;   // per open bracket: the dots before it
};

}  // namespace

std::optional<std::string> check_toml_nesting(std::string_view text) { return NestingScanner(text).run(); }

}  // namespace kiv::registry
