// The parse tree: what the grammar matched, as nodes that each expose their rule, exact
// source text, start offset and children in source order. Silent rules and the rules inside
// atomic ones leave no node. The tree refers to the source text and does not own it: the
// text must outlive the tree.
//
// Walking it:
//   ParseNode root = tree.root();                  // `program` (or `expression`)
//   for (ParseNode child : root.children()) {       // in source order
//     switch (child.rule()) { case Rule::declaration: ...; }
//     child.text();                                  // a view into the source
//   }
// Nodes are small handles (a tree pointer and an index), cheap to copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "parser/peg/node_buffer.h"
#include "parser/rule.h"

namespace kiv::parser {

class ParseTree;
class ParseChildren;

class ParseNode {
 public:
  Rule rule() const { return node().rule; }
  std::string_view rule_name() const { return parser::rule_name(rule()); }
  // The exact text the rule matched.
  std::string_view text() const;
  // Byte offsets into the source: the first character and just past the last.
  size_t start() const { return node().start; }
  size_t end() const { return node().end; }

  ParseChildren children() const;
  bool has_children() const { return node().next > index_ + 1; }
  size_t child_count() const;
  // Exactly one child: a look at the first child's extent instead of a count.
  bool has_one_child() const;
  // The first child, or the first child of a given rule; nullopt when there is none.
  std::optional<ParseNode> first_child() const;
  std::optional<ParseNode> first_child(Rule rule) const;

  friend bool operator==(const ParseNode& a, const ParseNode& b) {
    return a.tree_ == b.tree_ && a.index_ == b.index_;
  }

 private:
  friend class ParseTree;
  friend class ParseChildren;
  ParseNode(const ParseTree* tree, uint32_t index) : tree_(tree), index_(index) {}
  const peg::Node& node() const;

  const ParseTree* tree_;
  uint32_t index_;
};

// The children of one node, iterable in source order.
class ParseChildren {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParseNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ParseNode;

    iterator() = default;
    ParseNode operator*() const { return ParseNode(tree_, index_); }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class ParseChildren;
    iterator(const ParseTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    const ParseTree* tree_ = nullptr;
    uint32_t index_ = 0;
  };

  iterator begin() const { return iterator(tree_, first_); }
  iterator end() const { return iterator(tree_, past_); }
  bool empty() const { return first_ == past_; }

 private:
  friend class ParseNode;
  ParseChildren(const ParseTree* tree, uint32_t first, uint32_t past)
      : tree_(tree), first_(first), past_(past) {}
  const ParseTree* tree_;
  uint32_t first_;
  uint32_t past_;
};

class ParseTree {
 public:
  ParseTree(std::string_view source, peg::NodeBuffer nodes) : source_(source), nodes_(std::move(nodes)) {}
  ParseTree(ParseTree&&) noexcept = default;
  ParseTree& operator=(ParseTree&&) noexcept = default;

  std::string_view source() const { return source_; }
  // The node of the start rule; a successful match always has one.
  ParseNode root() const { return ParseNode(this, 0); }
  size_t node_count() const { return nodes_.size(); }
  // Bytes held by the nodes (for measurements).
  size_t memory_bytes() const { return nodes_.capacity() * sizeof(peg::Node); }

 private:
  friend class ParseNode;
  friend class ParseChildren;
  std::string_view source_;
  peg::NodeBuffer nodes_;
};

inline const peg::Node& ParseNode::node() const {
  return tree_->nodes_[index_];
}

inline std::string_view ParseNode::text() const {
  const peg::Node& n = node();
  return tree_->source_.substr(n.start, n.end - n.start);
}

inline ParseChildren ParseNode::children() const {
  return ParseChildren(tree_, index_ + 1, node().next);
}

inline ParseChildren::iterator& ParseChildren::iterator::operator++() {
  index_ = tree_->nodes_[index_].next;
  return *this;
}

}  // namespace kiv::parser
