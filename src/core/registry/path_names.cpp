// Lexical path operations.
#include "registry/path_names.h"

#include <algorithm>
#include <vector>

namespace kiv::registry {

// The "/" is added only when missing, so "/" + "a" gives "/a" and "/x" + "a" gives "/x/a"; an
// empty directory gives "/a".
std::string join_path(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

// Trailing slashes are stripped first, so "a/b/" has the parent "a", and "/" or "///" count as the
// root.
std::optional<std::string> parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  // A single relative component has the empty relative path as its parent.
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // The only slash was the leading one, as in "/a", so the parent is the root.
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::string lexically_normal(std::string_view absolute_path) {
  std::vector<std::string_view> components;
  size_t offset = 0;
  // The "<=" lets the text after the last "/" be read as a component; "/a/./b/../c" yields "",
  // "a", ".", "b", "..", "c", which leaves "a" and "c".
  while (offset <= absolute_path.size()) {
    size_t end = absolute_path.find('/', offset);
    if (end == std::string_view::npos) end = absolute_path.size();
    std::string_view component = absolute_path.substr(offset, end - offset);
    if (component == "..") {
      // A ".." with nothing left to remove is dropped, which keeps the path at the root.
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    offset = end + 1;
  }
  if (components.empty()) return "/";
  std::string normal;
  for (std::string_view component : components) {
    normal.push_back('/');
    normal.append(component);
  }
  return normal;
}

std::optional<std::string_view> relative_under(std::string_view root, std::string_view path) {
  // Every absolute path starts with "/", and the separator test below would look one byte past the
  // root's own slash, so the root is handled alone.
  if (root == "/") {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path.substr(1);
  }
  if (!path.starts_with(root)) return std::nullopt;
  if (path.size() == root.size()) return std::string_view();
  // The byte after the prefix must be "/": for root "/a" the path "/ab" has "b" there and is
  // refused.
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

bool path_components_less(std::string_view left, std::string_view right) {
  // Byte-wise order with "/" below every other byte is exactly the component order,
  // since file names never contain a NUL byte.
  auto rank = [](char byte) { return byte == '/' ? 0 : static_cast<unsigned char>(byte) + 1; };
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [&](char a, char b) { return rank(a) < rank(b); });
}

}  // namespace kiv::registry
