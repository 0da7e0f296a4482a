// Building the positioned tree. The text is first read by the JSON reader, which
// validates it completely (and limits nesting), so the scanner below only has to find
// the boundaries of well-formed values; scalars are decoded by the reader on demand.
#include "util/json_tree.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace kiv::util {

struct JsonTree::Scanner {
  JsonTree& tree;
  std::string_view text;
  size_t pos = 0;

  void skip_whitespace() {
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
      ++pos;
    }
  }

  // Past the closing quote of the string starting at `pos`.
  void skip_string() {
    ++pos;
    while (text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
    ++pos;
  }

  void skip_scalar() {
    while (pos < text.size()) {
      char c = text[pos];
      if (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
      ++pos;
    }
  }

  // Reads the value at `pos` into node `index` (already allocated). Depth is bounded by
  // the reader's nesting limit, so recursion here is bounded too.
  void scan_value(uint32_t index) {
    skip_whitespace();
    size_t begin = pos;
    char c = text[pos];
    Kind kind;
    if (c == '{') {
      kind = Kind::Object;
      scan_object(index);
    } else if (c == '[') {
      kind = Kind::Array;
      scan_array(index);
    } else if (c == '"') {
      kind = Kind::String;
      skip_string();
    } else {
      kind = c == 'n' ? Kind::Null : (c == 't' || c == 'f') ? Kind::Boolean : Kind::Number;
      skip_scalar();
    }
    Node& node = tree.nodes_[index];
    node.kind = kind;
    node.begin = begin;
    node.end = pos;
  }

  uint32_t new_node() {
    tree.nodes_.push_back(Node{Kind::Null});
    return static_cast<uint32_t>(tree.nodes_.size() - 1);
  }

  void scan_array(uint32_t index) {
    ++pos;
    std::vector<uint32_t> children;
    skip_whitespace();
    while (text[pos] != ']') {
      uint32_t child = new_node();
      children.push_back(child);
      scan_value(child);
      skip_whitespace();
      if (text[pos] == ',') ++pos;
      skip_whitespace();
    }
    ++pos;
    Node& node = tree.nodes_[index];
    node.first_child = static_cast<uint32_t>(tree.elements_.size());
    node.child_count = static_cast<uint32_t>(children.size());
    tree.elements_.insert(tree.elements_.end(), children.begin(), children.end());
  }

  void scan_object(uint32_t index) {
    ++pos;
    std::vector<Member> members;
    skip_whitespace();
    while (text[pos] != '}') {
      size_t key_begin = pos;
      skip_string();
      Member member;
      member.key_end = pos;
      member.key = parse_json(text.substr(key_begin, pos - key_begin))->get<std::string>();
      skip_whitespace();
      ++pos;  // ':'
      member.value = new_node();
      scan_value(member.value);
      members.push_back(std::move(member));
      skip_whitespace();
      if (text[pos] == ',') ++pos;
      skip_whitespace();
    }
    ++pos;
    Node& node = tree.nodes_[index];
    node.first_child = static_cast<uint32_t>(tree.members_.size());
    node.child_count = static_cast<uint32_t>(members.size());
    for (Member& member : members) tree.members_.push_back(std::move(member));
  }
};

std::expected<JsonTree, JsonError> JsonTree::parse(std::string_view text) {
  auto checked = parse_json(text);
  if (!checked) return std::unexpected(checked.error());
  JsonTree tree(text);
  Scanner scanner{tree, text};
  scanner.scan_value(scanner.new_node());
  return tree;
}

Json JsonTree::value(uint32_t index) const {
  auto value = parse_json(text_of(index));
  return value ? std::move(*value) : Json();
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
