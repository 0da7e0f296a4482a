// Folder walks and file reads of a workspace over the C library.
#include "workspace/source_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "parser/positions.h"
#include "registry/file_system.h"
#include "registry/path_names.h"
#include "util/cancellation.h"
#include "util/unicode.h"

namespace kiv::workspace {
namespace {

using registry::join_path;
using registry::system_message;

constexpr std::string_view kExtension = ".kiv";

Diagnostic io_problem(std::string path, std::string message) {
  return Diagnostic{std::move(path), SourceRange{}, Severity::Error, "io_error", std::move(message)};
}

// A folder is known by its device and inode, so two paths reaching the same folder through links
// compare equal. The defaulted `<=>` gives both the ordering `std::set` needs and the `==` that
// `std::find` uses.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const DirectoryId&) const = default;
};

// Closes the handle on every way out of `walk_folder`, also when `poll_cancellation` throws while
// entries are being read.
struct Directory {
  DIR* handle = nullptr;
  ~Directory() {
    if (handle != nullptr) ::closedir(handle);
  }
};

class Walk {
 public:
  FoundFiles run(std::span<const std::string> inputs) {
    for (const std::string& input : inputs) add_input(input);
    // Sorting and then removing neighbours that are equal leaves each path once, in byte order.
    // Paths are compared as given, so "a.kiv" and "./a.kiv" both stay.
    std::sort(found_.paths.begin(), found_.paths.end());
    found_.paths.erase(std::unique(found_.paths.begin(), found_.paths.end()), found_.paths.end());
    return std::move(found_);
  }

 private:
  void add_input(const std::string& path) {
    struct stat status {};
    // Checked before `stat`, because `c_str()` would cut the path short at the NUL.
    if (path.find('\0') != std::string::npos) {
      found_.problems.push_back(io_problem(path, "path contains a NUL byte"));
      return;
    }
    if (::stat(path.c_str(), &status) != 0) {
      found_.problems.push_back(io_problem(path, system_message(errno)));
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      walk_folder(path, status);
    } else {
      // An input that is not a folder is kept whatever its name, unlike entries found inside
      // folders, which must end in ".kiv".
      found_.paths.push_back(path);
    }
  }

  // Depth first; `open_` holds the folders on the way down, for telling loops apart from
  // folders merely reached twice.
  void walk_folder(const std::string& path, const struct stat& status) {
    const DirectoryId id{status.st_dev, status.st_ino};
    // This must come before the `visited_` check: a folder on the way down is also in `visited_`,
    // so testing that first would skip a loop without warning.
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) {
      found_.problems.push_back(Diagnostic{path, SourceRange{}, Severity::Warning, "symlink_loop",
                                           "Symbolic link loop: '" + path + "' leads back into a folder above it"});
      return;
    }
    // A folder reached again by another route, not from below itself, is skipped without a
    // diagnostic.
    if (!visited_.insert(id).second) return;
    Directory directory{::opendir(path.c_str())};
    if (directory.handle == nullptr) {
      found_.problems.push_back(io_problem(path, system_message(errno)));
      return;
    }
    std::vector<std::string> names;
    while (true) {
      util::poll_cancellation();
      // `readdir` returns null both at the end and on failure, so `errno` is cleared first to tell
      // the two apart.
      errno = 0;
      const dirent* entry = ::readdir(directory.handle);
      if (entry == nullptr) {
        if (errno != 0) found_.problems.push_back(io_problem(path, system_message(errno)));
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    // Only the folders being walked sit in `open_`, pushed around the visits of their children.
    open_.push_back(id);
    for (const std::string& name : names) visit_entry(join_path(path, name), name);
    open_.pop_back();
  }

  void visit_entry(const std::string& path, std::string_view name) {
    struct stat status {};
    // `stat` follows links, so a dangling link fails here.
    if (::stat(path.c_str(), &status) != 0) {
      // A dangling link is worth a word only when it looks like a model file.
      if (name.ends_with(kExtension)) found_.problems.push_back(io_problem(path, system_message(errno)));
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      // Only folders met as entries are skipped for a leading "."; an input folder named that way
      // is still walked.
      if (!name.starts_with('.')) walk_folder(path, status);
    } else if (S_ISREG(status.st_mode) && name.ends_with(kExtension) && name.size() > kExtension.size()) {
      found_.paths.push_back(path);
    }
  }

  FoundFiles found_;
  std::set<DirectoryId> visited_;
  std::vector<DirectoryId> open_;
};

}  // namespace

FoundFiles find_source_files(std::span<const std::string> inputs) {
  return Walk().run(inputs);
}

std::optional<SourceRange> first_invalid_utf8(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    // ASCII bytes are taken one at a time without the decoder.
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    const size_t length = util::utf8_sequence_length(text, offset);
    // A length of 0 marks an invalid sequence at `offset`; the result is an empty range at that
    // byte.
    if (length == 0) {
      const parser::LineColumn at = parser::line_column_at(text, offset);
      const auto line = static_cast<uint32_t>(at.line);
      const auto column = static_cast<uint32_t>(at.column);
      return SourceRange{line, column, line, column};
    }
    offset += length;
  }
  return std::nullopt;
}

ReadResult read_source_file(const std::string& path) {
  ReadResult result;
  auto text = registry::read_file_bytes(path);
  if (!text) {
    result.problem = io_problem(path, std::move(text.error()));
    return result;
  }
  // On either failure `ok` stays false and `text` stays empty.
  if (auto invalid = first_invalid_utf8(*text)) {
    result.problem = Diagnostic{path, *invalid, Severity::Error, "invalid_utf8", "File is not valid UTF-8"};
    return result;
  }
  result.text = std::move(*text);
  result.ok = true;
  return result;
}

}  // namespace kiv::workspace
