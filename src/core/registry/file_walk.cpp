// Walking a directory tree without following symbolic links.
#include "registry/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "registry/file_system.h"
#include "registry/path_names.h"
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::registry {

namespace {

// Owns the stream from fdopendir; closedir also closes the descriptor the stream was opened from.
struct DirectoryHandle {
  DIR* directory = nullptr;
  ~DirectoryHandle() {
    if (directory != nullptr) ::closedir(directory);
  }
};

enum class EntryKind { File, Directory, Other, Gone };

std::expected<EntryKind, int> entry_kind(DIR* directory, const dirent& entry) {
  unsigned char type = entry.d_type;
  // With no type in the entry, fstatat on the open directory reads it without following a final
  // link, so a link counts as Other.
  if (type == DT_UNKNOWN) {
    struct stat status {};
    if (::fstatat(::dirfd(directory), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // The entry was removed between readdir and fstatat; Gone is neither File nor Directory, so
      // the caller skips it.
      if (errno == ENOENT) return EntryKind::Gone;
      return std::unexpected(errno);
    }
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
    return EntryKind::Other;
  }
  if (type == DT_REG) return EntryKind::File;
  if (type == DT_DIR) return EntryKind::Directory;
  return EntryKind::Other;
}

// Lists one directory: files into `files`, subdirectories into `pending`.
std::expected<void, std::string> list_directory(const std::string& root, const std::string& relative,
                                                std::vector<std::string>& files,
                                                std::vector<std::string>& pending) {
  std::string absolute = relative.empty() ? root : join_path(root, relative);
  // O_NOFOLLOW makes the open fail if the last component is a symbolic link, the root included;
  // O_DIRECTORY makes it fail on a non-directory.
  int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a subdirectory may vanish quietly; a missing root is an error.
    if (errno == ENOENT && !relative.empty()) return {};  // removed during the walk
    return std::unexpected(
        fmt::format("cannot open directory '{}': {}", util::echo(absolute), system_message(errno)));
  }
  DirectoryHandle handle{::fdopendir(fd)};
  if (handle.directory == nullptr) {
    // errno is saved before close can change it; the handle never owned this descriptor, so it is
    // closed here.
    int error = errno;
    ::close(fd);
    return std::unexpected(
        fmt::format("cannot open directory '{}': {}", util::echo(absolute), system_message(error)));
  }
  while (true) {
    util::poll_cancellation();
    // readdir returns null both at the end and on error; clearing errno first tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(handle.directory);
    if (entry == nullptr) {
      if (errno != 0) {
        return std::unexpected(
            fmt::format("cannot read directory '{}': {}", util::echo(absolute), system_message(errno)));
      }
      return {};
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    auto kind = entry_kind(handle.directory, *entry);
    if (!kind) {
      return std::unexpected(fmt::format("cannot inspect '{}': {}",
                                         util::echo(join_path(absolute, entry->d_name)),
                                         system_message(kind.error())));
    }
    // Top-level entries keep their bare name; deeper ones are joined onto the relative directory
    // path.
    std::string path = relative.empty() ? std::string(entry->d_name) : join_path(relative, entry->d_name);
    if (*kind == EntryKind::File) files.push_back(std::move(path));
    if (*kind == EntryKind::Directory) pending.push_back(std::move(path));
  }
}

}  // namespace

std::expected<std::vector<std::string>, std::string> list_regular_files(const std::string& root) {
  std::vector<std::string> files;
  // The empty relative path is the root itself; pending is used as a stack, so the walk is
  // depth-first.
  std::vector<std::string> pending{std::string()};
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    auto listed = list_directory(root, relative, files, pending);
    // The first failure ends the walk and the files gathered so far are dropped.
    if (!listed) return std::unexpected(std::move(listed.error()));
  }
  return files;
}

}  // namespace kiv::registry
