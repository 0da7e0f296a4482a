// The registry's file-system access: canonical paths, reading the registry file, and
// file kinds. Failures carry the operating system's message.
#pragma once

#include <expected>
#include <string>

namespace kiv::registry {

// The operating system's message for an errno value ("No such file or directory").
std::string system_message(int error_number);

// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
std::expected<std::string, std::string> canonical_path(const std::string& path);

// The canonical form of the longest existing leading part of an absolute path, followed
// by the rest of it, lexically normalised. Never fails.
std::string weakly_canonical_path(const std::string& absolute_path);

// The whole content of a regular file, as bytes. Directories, devices and pipes are
// refused without being read.
std::expected<std::string, std::string> read_file_bytes(const std::string& path);

// The whole content of a regular file as valid UTF-8 text. Directories, devices and
// pipes are refused without being read.
std::expected<std::string, std::string> read_text_file(const std::string& path);

// Whether the path names a directory (following symbolic links).
std::expected<bool, std::string> is_directory(const std::string& path);

// Whether the path names a regular file (following symbolic links); false when it
// cannot be inspected.
bool is_regular_file(const std::string& path);

}  // namespace kiv::registry
