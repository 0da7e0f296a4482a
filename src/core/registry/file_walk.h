// The directory walk of resolve_files: every regular file below a directory.
//
// Symbolic links are never followed (a link is neither a file nor a directory here), so
// the walk cannot leave the tree or loop. It is iterative, so depth costs no stack.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kiv::registry {

// The "/"-separated paths, relative to `root`, of the regular files below it, in no
// particular order; or a message naming the directory or entry that could not be read.
// An entry that disappears during the walk is skipped.
std::expected<std::vector<std::string>, std::string> list_regular_files(const std::string& root);

}  // namespace kiv::registry
