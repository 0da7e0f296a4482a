// Building the positioned tree in one pass: the event reader validates the text and the
// sink below records each value's kind, place and decoded scalar, and each container's
// children, in text order.
#include "util/json_tree.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/json_event_reader.h"

namespace kiv::util {

// Turns the reader's events into the tree's flat lists. A scalar becomes a node at once. A
// container gets its node when it opens, and its children gather in the scratch lists elements_
// and members_. When it closes, they are copied into the tree as one contiguous block, so
// first_child and child_count can address them. Inner containers close first, so their blocks land
// before their parent's, and each close truncates the scratch list back to where that container
// began.
class JsonTreeSink {
 public:
  explicit JsonTreeSink(JsonTree& tree) : tree_(tree) {}

  void null_value(size_t begin, size_t end) { complete(add_node(JsonTree::Kind::Null, begin, end)); }
  void bool_value(bool value, size_t begin, size_t end) {
    uint32_t index = add_node(JsonTree::Kind::Boolean, begin, end);
    // A boolean keeps its value in first_child (1 or 0) and needs no other storage; scalar_value
    // reads it back as first_child != 0.
    tree_.nodes_[index].first_child = value ? 1 : 0;
    complete(index);
  }
  void integer_value(int64_t value, size_t begin, size_t end) {
    JsonTree::Number number{JsonTree::Number::Type::Signed, {}};
    number.signed_value = value;
    add_number(number, begin, end);
  }
  void unsigned_value(uint64_t value, size_t begin, size_t end) {
    JsonTree::Number number{JsonTree::Number::Type::Unsigned, {}};
    number.unsigned_value = value;
    add_number(number, begin, end);
  }
  void double_value(double value, size_t begin, size_t end) {
    JsonTree::Number number{JsonTree::Number::Type::Double, {}};
    number.double_value = value;
    add_number(number, begin, end);
  }
  void string_value(std::string_view decoded, bool had_escape, size_t begin, size_t end) {
    uint32_t index = add_node(JsonTree::Kind::String, begin, end);
    // Without escapes child_count stays 0 and string_at slices the text between the quotes; with
    // escapes the decoded copy goes to the deque and child_count 1 marks it.
    if (had_escape) {
      tree_.nodes_[index].first_child = static_cast<uint32_t>(tree_.decoded_strings_.size());
      tree_.nodes_[index].child_count = 1;
      tree_.decoded_strings_.emplace_back(decoded);
    }
    complete(index);
  }
  void open_array(size_t begin) { open(JsonTree::Kind::Array, begin, elements_.size()); }
  void open_object(size_t begin) { open(JsonTree::Kind::Object, begin, members_.size()); }
  void key(std::string_view decoded, bool had_escape, size_t key_end) {
    // A key without escapes is a view of the text itself.
    if (had_escape) decoded = tree_.decoded_strings_.emplace_back(decoded);
    // The value index is 0 for now: the key event comes before its value, and complete() fills it
    // in once the value is finished.
    members_.push_back(JsonTree::Member{decoded, key_end, 0});
  }
  void close_container(size_t end) {
    // The reader has checked the nesting, so this close always belongs to the innermost open
    // frame.
    const Frame frame = open_.back();
    open_.pop_back();
    JsonTree::Node& node = tree_.nodes_[frame.node];
    node.end = end;
    if (node.kind == JsonTree::Kind::Array) {
      node.first_child = static_cast<uint32_t>(tree_.elements_.size());
      node.child_count = static_cast<uint32_t>(elements_.size() - frame.scratch_begin);
      // For [1,[2,3]], the nodes are 0 outer, 1 the number 1, 2 inner, 3 and 4. The inner close
      // copies scratch [3,4] into the tree at 0..1 and leaves scratch as [1]. complete(2) makes it
      // [1,2], and the outer close copies that block to 2..3.
      tree_.elements_.insert(tree_.elements_.end(), elements_.begin() + frame.scratch_begin, elements_.end());
      elements_.resize(frame.scratch_begin);
    } else {
      node.first_child = static_cast<uint32_t>(tree_.members_.size());
      node.child_count = static_cast<uint32_t>(members_.size() - frame.scratch_begin);
      tree_.members_.insert(tree_.members_.end(), members_.begin() + frame.scratch_begin, members_.end());
      members_.resize(frame.scratch_begin);
    }
    // A container joins its parent only after its own children block exists, so the parent's
    // scratch gets its index in text order.
    complete(frame.node);
  }

 private:
  struct Frame {
    uint32_t node;
    size_t scratch_begin;  // where this container's children start in the scratch list
  };

  // Node indices follow the order in which values start in the text, which is why the root is
  // always 0.
  uint32_t add_node(JsonTree::Kind kind, size_t begin, size_t end) {
    tree_.nodes_.push_back(JsonTree::Node{kind, 0, 0, begin, end});
    return static_cast<uint32_t>(tree_.nodes_.size() - 1);
  }

  void add_number(const JsonTree::Number& number, size_t begin, size_t end) {
    uint32_t index = add_node(JsonTree::Kind::Number, begin, end);
    // For numbers, first_child indexes numbers_, where the decoded value is kept by type.
    tree_.nodes_[index].first_child = static_cast<uint32_t>(tree_.numbers_.size());
    tree_.numbers_.push_back(number);
    complete(index);
  }

  void open(JsonTree::Kind kind, size_t begin, size_t scratch_begin) {
    // The end is provisional (equal to begin) until close_container sets it.
    uint32_t index = add_node(kind, begin, begin);
    open_.push_back(Frame{index, scratch_begin});
  }

  // A finished value joins its container (the root is node 0, the first one made).
  void complete(uint32_t index) {
    // The root value has no container to join.
    if (open_.empty()) return;
    if (tree_.nodes_[open_.back().node].kind == JsonTree::Kind::Array) {
      elements_.push_back(index);
    } else {
      // In an object the value belongs to the member pushed last, whose key event came just before
      // it.
      members_.back().value = index;
    }
  }

  JsonTree& tree_;
  std::vector<Frame> open_;
  std::vector<uint32_t> elements_;         // children of the open arrays, innermost last
  std::vector<JsonTree::Member> members_;  // members of the open objects, innermost last
};

std::expected<JsonTree, JsonError> JsonTree::parse(std::string_view text) {
  JsonTree tree(text);
  // Small documents (requests, records) are read without regrowing the lists; large ones
  // grow them as they go.
  const size_t expected_nodes = std::min<size_t>(text.size() / 8, 4096) + 4;
  tree.nodes_.reserve(expected_nodes);
  tree.members_.reserve(expected_nodes);
  tree.elements_.reserve(expected_nodes / 4);
  JsonTreeSink sink(tree);
  // On a reader error the partly built tree is dropped and the reader's error is returned
  // unchanged.
  if (auto error = json_detail::JsonEventReader<JsonTreeSink>(text, sink).read()) {
    return std::unexpected(std::move(*error));
  }
  return tree;
}

Json JsonTree::scalar_value(uint32_t index) const {
  const Node& n = node(index);
  switch (n.kind) {
    case Kind::Boolean:
      return Json(n.first_child != 0);
    case Kind::Number: {
      const Number& number = numbers_[n.first_child];
      switch (number.type) {
        case Number::Type::Signed:
          return Json(number.signed_value);
        case Number::Type::Unsigned:
          return Json(number.unsigned_value);
        case Number::Type::Double:
          return Json(number.double_value);
      }
      return Json();
    }
    case Kind::String:
      // Copies the decoded text, so the returned value does not depend on the tree or the source
      // text.
      return Json(std::string(string_at(index)));
    case Kind::Null:
    case Kind::Array:
    case Kind::Object:
      break;
  }
  // Null and both container kinds give JSON null here; value() builds containers itself.
  return Json(nullptr);
}

Json JsonTree::value(uint32_t index) const {
  // Containers come back as empty shells to be filled below; scalars come back complete.
  auto empty_value = [this](uint32_t at) {
    switch (node(at).kind) {
      case Kind::Array:
        return Json::array();
      case Kind::Object:
        return Json::object();
      default:
        return scalar_value(at);
    }
  };
  Json result = empty_value(index);
  if (!result.is_structured()) return result;
  // Depth first with an explicit stack (the reader bounded the nesting). A container is
  // only extended while it is the innermost open one, so the pointers stay valid.
  struct Frame {
    uint32_t node;
    uint32_t next;
    Json* target;
  };
  // Each frame holds the container node, the position of its next child, and the JSON value being
  // filled.
  std::vector<Frame> stack;
  stack.push_back(Frame{index, 0, &result});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Node& container = node(frame.node);
    // A frame is finished when every child is placed. An empty root is popped on the first pass.
    if (frame.next == container.child_count) {
      stack.pop_back();
      continue;
    }
    // `frame` is not used after the push at the end of this pass, since push_back may move the
    // frames.
    const uint32_t position = frame.next++;
    uint32_t child = 0;
    Json* slot = nullptr;
    if (container.kind == Kind::Array) {
      // The child count is known, so the array is sized once before its first element.
      if (position == 0) frame.target->get_ref<Json::array_t&>().reserve(container.child_count);
      child = elements_[container.first_child + position];
      slot = &frame.target->emplace_back(empty_value(child));
    } else {
      const Member& entry = members_[container.first_child + position];
      child = entry.value;
      // operator[] reuses an existing key, so a later duplicate overwrites the earlier one; the
      // last of duplicate keys wins.
      slot = &(*frame.target)[std::string(entry.key)];
      *slot = empty_value(child);
    }
    // Only nonempty containers get a frame; an empty shell is already complete.
    if (slot->is_structured() && node(child).child_count != 0) stack.push_back(Frame{child, 0, slot});
  }
  return result;
}

std::string_view JsonTree::string_at(uint32_t index) const {
  const Node& n = node(index);
  if (n.child_count != 0) return decoded_strings_[n.first_child];
  // begin is the opening quote and end is one past the closing quote. For "ab" at 0..4 this gives
  // substr(1, 2) = ab.
  return text_.substr(n.begin + 1, n.end - n.begin - 2);
}

std::string_view JsonTree::text_of(uint32_t index) const {
  const Node& n = node(index);
  return text_.substr(n.begin, n.end - n.begin);
}

std::string JsonTree::position_suffix(size_t offset) const {
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  size_t column = 0;
  for (size_t i = line_start; i < offset && i < text_.size(); ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return fmt::format(" at line {} column {}", line, column);
}

}  // namespace kiv::util
