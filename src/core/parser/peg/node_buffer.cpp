// Growth and release of the flat node array.
#include "parser/peg/node_buffer.h"

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace kiv::parser::peg {

// realloc moves nodes by copying bytes, which is valid only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<Node>, "nodes are moved with realloc");

NodeBuffer::NodeBuffer(NodeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

NodeBuffer& NodeBuffer::operator=(NodeBuffer&& other) noexcept {
  // Without this check a self-move would free its own array and then keep the dangling pointer.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

NodeBuffer::~NodeBuffer() {
  std::free(data_);
}

void NodeBuffer::reserve(size_t capacity) {
  if (capacity > capacity_) reallocate(capacity);
}

void NodeBuffer::shrink_to_fit() {
  // An empty buffer frees its array outright rather than reallocating to zero bytes.
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  } else if (size_ < capacity_) {
    reallocate(size_);
  }
}

void NodeBuffer::grow() {
  // Starts at 64, then grows by half: 64, 96, 144.
  size_t capacity = capacity_ < 64 ? 64 : capacity_ + capacity_ / 2;
  reallocate(capacity);
}

void NodeBuffer::reallocate(size_t capacity) {
  // Guards capacity * sizeof(Node) against size_t overflow.
  if (capacity > SIZE_MAX / sizeof(Node)) throw std::bad_alloc();
  void* moved = std::realloc(data_, capacity * sizeof(Node));
  // A failed realloc leaves the old block intact, so data_ and capacity_ stay valid when bad_alloc
  // is thrown.
  if (moved == nullptr) throw std::bad_alloc();
  data_ = static_cast<Node*>(moved);
  capacity_ = capacity;
}

}  // namespace kiv::parser::peg
