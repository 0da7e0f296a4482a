// The parse tree's storage: one flat array of nodes in pre-order. A node's children follow
// it directly, and `next` is the index just past its subtree, so walking children is an index
// hop and no node owns heap memory. The array grows with realloc: the C library moves large
// blocks by remapping pages, so growth never holds two copies of a big tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parser/rule.h"

namespace kiv::parser::peg {

struct Node {
  uint32_t start;  // byte offset of the first character
  uint32_t end;    // byte offset just past the last character
  uint32_t next;   // index just past this node's subtree (its next sibling, if any)
  Rule rule;
};

class NodeBuffer {
 public:
  // The most nodes one tree can hold: indices are 32-bit.
  static constexpr size_t kMaxNodes = UINT32_MAX - 1;

  NodeBuffer() = default;
  NodeBuffer(const NodeBuffer&) = delete;
  NodeBuffer& operator=(const NodeBuffer&) = delete;
  NodeBuffer(NodeBuffer&& other) noexcept;
  NodeBuffer& operator=(NodeBuffer&& other) noexcept;
  ~NodeBuffer();

  // Opens a node at `start`; its end and subtree are set by close(). The caller checks
  // kMaxNodes first. Throws std::bad_alloc when memory runs out.
  uint32_t open(Rule rule, uint32_t start) {
    if (size_ == capacity_) grow();
    data_[size_] = Node{start, start, 0, rule};
    return static_cast<uint32_t>(size_++);
  }
  void close(uint32_t index, uint32_t end) {
    data_[index].end = end;
    data_[index].next = static_cast<uint32_t>(size_);
  }
  void truncate(size_t size) { size_ = size; }
  void reserve(size_t capacity);
  // Gives back the capacity beyond the size.
  void shrink_to_fit();

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const Node& operator[](size_t index) const { return data_[index]; }

 private:
  void grow();
  void reallocate(size_t capacity);

  Node* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kiv::parser::peg
