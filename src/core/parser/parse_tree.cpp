// Child queries of parse-tree nodes.
#include "parser/parse_tree.h"

namespace kiv::parser {

// Counts by hopping along the sibling chain through each child's `next`, so the cost grows with
// the number of children.
size_t ParseNode::child_count() const {
  size_t count = 0;
  for (ParseNode child : children()) {
    (void)child;
    ++count;
  }
  return count;
}

bool ParseNode::has_one_child() const {
  // The first child sits at index_ + 1 in pre-order. If its subtree ends where the parent's ends
  // (equal `next`), no sibling follows it.
  return has_children() && ParseNode(tree_, index_ + 1).node().next == node().next;
}

std::optional<ParseNode> ParseNode::first_child() const {
  if (!has_children()) return std::nullopt;
  return ParseNode(tree_, index_ + 1);
}

// Only direct children are searched, in source order. The earliest one with the rule wins.
std::optional<ParseNode> ParseNode::first_child(Rule rule) const {
  for (ParseNode child : children()) {
    if (child.rule() == rule) return child;
  }
  return std::nullopt;
}

}  // namespace kiv::parser
