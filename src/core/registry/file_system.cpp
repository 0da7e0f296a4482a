// File-system access of the registry over the C library.
#include "registry/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "registry/path_names.h"
#include "util/unicode.h"

namespace kiv::registry {

namespace {

constexpr const char* kNulInPath = "path contains a NUL byte";

// An embedded NUL would cut the path short at c_str(), so the system call would see another path;
// each function here refuses such paths before any call.
bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Closes the descriptor on every return path of read_file_bytes; -1 means none is open.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string system_message(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

std::expected<std::string, std::string> canonical_path(const std::string& path) {
  if (has_nul(path)) return std::unexpected(kNulInPath);
  // With a null buffer realpath allocates the result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(system_message(errno));
  return std::string(resolved.get());
}

std::string weakly_canonical_path(const std::string& absolute_path) {
  if (auto full = canonical_path(absolute_path)) return *full;
  // Resolve the longest leading part that exists, and append the rest as written.
  std::vector<size_t> cuts;  // offsets of the "/" that end each leading part
  // Offset 0 is skipped, so "/" alone is never tried; for "/a/b/c" the cuts are 2 and 4.
  for (size_t offset = 1; offset < absolute_path.size(); ++offset) {
    if (absolute_path[offset] == '/') cuts.push_back(offset);
  }
  // Longest part first: for "/a/b/c" with only "/a" existing, "/a/b" fails, then "/a" resolves and
  // "/b/c" is appended before normalising.
  for (size_t i = cuts.size(); i-- > 0;) {
    if (auto leading = canonical_path(absolute_path.substr(0, cuts[i]))) {
      return lexically_normal(*leading + absolute_path.substr(cuts[i]));
    }
  }
  return lexically_normal(absolute_path);
}

std::expected<std::string, std::string> read_file_bytes(const std::string& path) {
  if (has_nul(path)) return std::unexpected(kNulInPath);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so pipes reach the kind check
  // below and are refused.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(system_message(errno));
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return std::unexpected(system_message(errno));
  if (S_ISDIR(status.st_mode)) return std::unexpected(system_message(EISDIR));
  if (!S_ISREG(status.st_mode)) return std::unexpected("not a regular file");

  // Read to the end whatever the size said: the file may grow while it is read.
  std::string text;
  text.reserve(static_cast<size_t>(status.st_size) + 1);
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      return std::unexpected(system_message(errno));
    }
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto text = read_file_bytes(path);
  // Read failures pass through unchanged; only content that was read is checked for UTF-8.
  if (text && !util::is_valid_utf8(*text)) return std::unexpected("file is not valid UTF-8");
  return text;
}

std::expected<bool, std::string> is_directory(const std::string& path) {
  if (has_nul(path)) return std::unexpected(kNulInPath);
  struct stat status {};
  // A missing or uninspectable path is an error here, not false.
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(system_message(errno));
  return S_ISDIR(status.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat status {};
  // The NUL check short-circuits before stat, and any stat failure gives false.
  return !has_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace kiv::registry
