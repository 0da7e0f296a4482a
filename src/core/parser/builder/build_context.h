// What every step of the syntax-tree builder shares: the result type, the error helpers,
// the line index for positions in messages, and a cursor over a node's children.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "parser/ast/ast.h"
#include "parser/parse_error.h"
#include "parser/parse_tree.h"
#include "parser/positions.h"
#include "util/status_macros.h"

namespace kiv::parser::builder {

template <class T>
using Built = std::expected<T, ParseError>;

inline std::unexpected<ParseError> grammar_error(std::string message) {
  return std::unexpected(ParseError::grammar(std::move(message)));
}
inline std::unexpected<ParseError> invalid_expression(std::string message) {
  return std::unexpected(ParseError::invalid_expression(std::move(message)));
}
inline std::unexpected<ParseError> invalid_quantity(std::string message) {
  return std::unexpected(ParseError::invalid_quantity(std::move(message)));
}

// The bytes a node covers.
inline ast::ByteSpan span_of(ParseNode node) {
  return ast::ByteSpan{static_cast<uint32_t>(node.start()), static_cast<uint32_t>(node.end())};
}

// Positions of nodes for the messages that quote them. Queries in source order are cheap.
class BuildContext {
 public:
  explicit BuildContext(std::string_view source) : lines_(source) {}

  LineColumn position(ParseNode node) const { return lines_.at(node.start()); }

 private:
  LineIndex lines_;
};

// Walks the children of one node in order, taking them one by one or by rule.
class ChildCursor {
 public:
  explicit ChildCursor(ParseNode node) : children_(node.children()), next_(children_.begin()) {}

  bool done() const { return next_ == children_.end(); }
  std::optional<ParseNode> peek() const {
    if (done()) return std::nullopt;
    return *next_;
  }
  // The next child, if there is one.
  std::optional<ParseNode> take() {
    if (done()) return std::nullopt;
    return *next_++;
  }
  // The next child if it is of `rule`; otherwise nothing is taken.
  std::optional<ParseNode> take(Rule rule) {
    if (done() || (*next_).rule() != rule) return std::nullopt;
    return *next_++;
  }

 private:
  ParseChildren children_;
  ParseChildren::iterator next_;
};

}  // namespace kiv::parser::builder
