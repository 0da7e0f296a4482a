// Shared expression parts: joining, materializing and tearing down without recursion.
#include "policy/shared_expression.h"

#include <utility>

#include "policy/expression_walk.h"

namespace kiv::policy {

struct SharedExpression::Part {
  // A whole tree when `children` is empty; otherwise a node with placeholder children.
  Expression shell;
  std::vector<std::shared_ptr<const Part>> children;

  Part(Expression tree, std::vector<std::shared_ptr<const Part>> parts)
      : shell(std::move(tree)), children(std::move(parts)) {}
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  // A chain of parts a million links long must not be torn down recursively: parts held
  // by nobody else give up their children to a work list before they die.
  ~Part() {
    std::vector<std::shared_ptr<const Part>> pending = std::move(children);
    while (!pending.empty()) {
      std::shared_ptr<const Part> part = std::move(pending.back());
      pending.pop_back();
      if (part.use_count() == 1) {
        auto& orphans = const_cast<Part&>(*part).children;
        for (auto& orphan : orphans) pending.push_back(std::move(orphan));
        orphans.clear();
      }
    }
  }
};

SharedExpression::SharedExpression(Expression tree)
    : part_(std::make_shared<Part>(std::move(tree), std::vector<std::shared_ptr<const Part>>{})) {}

SharedExpression SharedExpression::node(Expression shell, std::vector<SharedExpression> children) {
  std::vector<std::shared_ptr<const Part>> parts;
  parts.reserve(children.size());
  for (SharedExpression& child : children) parts.push_back(std::move(child.part_));
  return SharedExpression(std::make_shared<Part>(std::move(shell), std::move(parts)));
}

Expression SharedExpression::placeholder() {
  return Expression::literal(util::Json());
}

Expression SharedExpression::materialize() const {
  struct Frame {
    const Part* part;
    size_t next_child;
  };
  std::vector<Frame> stack{Frame{part_.get(), 0}};
  std::vector<Expression> built;
  while (true) {
    Frame& top = stack.back();
    if (top.next_child < top.part->children.size()) {
      const Part* child = top.part->children[top.next_child++].get();
      stack.push_back(Frame{child, 0});
      continue;
    }
    Expression node = top.part->shell;
    const size_t count = top.part->children.size();
    if (count > 0) {
      auto next = built.end() - static_cast<std::ptrdiff_t>(count);
      const size_t slots = child_slots(node.kind()).size();
      for (size_t index = 0; index < slots; ++index) {
        if (Expression* slot = mutable_child_at(node, index)) *slot = std::move(*next++);
      }
      built.erase(built.end() - static_cast<std::ptrdiff_t>(count), built.end());
    }
    stack.pop_back();
    if (stack.empty()) return node;
    built.push_back(std::move(node));
  }
}

}  // namespace kiv::policy
