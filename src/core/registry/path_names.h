// Lexical operations on "/"-separated path text (no file-system access).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::registry {

// `directory` + "/" + `name`, without doubling the "/" after the root directory.
std::string join_path(std::string_view directory, std::string_view name);

// The path without its last component ("a/b" -> "a", "/a" -> "/", "a" -> ""); nullopt
// for the root directory itself and the empty path.
std::optional<std::string> parent_path(std::string_view path);

// An absolute path with empty and "." components dropped and each ".." removing the
// component before it ("/a/./b/../c" -> "/a/c"; ".." at the root stays at the root).
std::string lexically_normal(std::string_view absolute_path);

// The part of `path` below `root` ("" for the root itself), or nullopt when `path` does
// not lie under it. Both are absolute and normal; the test is component by component,
// so "/ab" does not lie under "/a".
std::optional<std::string_view> relative_under(std::string_view root, std::string_view path);

// Orders paths component by component, each compared byte-wise (so "a/b" comes before
// "a-b", because the component "a" comes before "a-b").
bool path_components_less(std::string_view left, std::string_view right);

}  // namespace kiv::registry
