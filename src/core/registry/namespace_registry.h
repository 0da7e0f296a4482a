// The namespace registry: a project's ".kiv-registry.toml", loaded, and the binding of
// the project's files to namespaces.
//
// A registry is immutable once loaded; it reads the file system again on every lookup.
// Paths are byte strings (the file system's own names, which need not be UTF-8).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/gitignore_glob.h"
#include "registry/path_glob.h"
#include "registry/registry_error.h"

namespace kiv::registry {

inline constexpr std::string_view kRegistryFileName = ".kiv-registry.toml";
inline constexpr std::string_view kDefaultNamespace = "default";

struct NamespaceBinding {
  std::string path;            // absolute, under the registry's root
  std::string namespace_name;  // the namespace the file belongs to
};

struct RegistryNamespace {
  std::string name;
  std::vector<std::string> patterns;  // as written
  // The longest literal prefix of its patterns, in bytes; the more specific namespace
  // wins where several claim a file.
  size_t specificity = 0;
  std::vector<PathGlob> path_globs;
  // Each pattern in the tree-walk dialect; a pattern that does not compile there is
  // reported when the tree is resolved.
  std::vector<std::expected<GitignoreGlob, std::string>> file_globs;

  bool claims(std::string_view relative_path) const;
};

class NamespaceRegistry {
 public:
  // Loads the registry file at `path`; its directory becomes the root.
  static std::expected<NamespaceRegistry, RegistryError> from_file(const std::string& path);
  // Loads the first registry file found in `path` (or the directory of the file `path`)
  // and its ancestors up to the file-system root; nullopt when there is none.
  static std::expected<std::optional<NamespaceRegistry>, RegistryError> discover(const std::string& path);

  // The namespace of one file; a relative `path` is taken relative to the root.
  std::expected<std::string, RegistryError> namespace_for(const std::string& path,
                                                          bool fail_on_ambiguity) const;
  // Every regular file under the root that some pattern selects, with its namespace,
  // sorted by path component by component.
  std::expected<std::vector<NamespaceBinding>, RegistryError> resolve_files(bool fail_on_ambiguity) const;

  const std::string& root() const { return root_; }
  const std::string& default_namespace() const { return default_namespace_; }
  const std::vector<RegistryNamespace>& namespaces() const { return namespaces_; }

 private:
  NamespaceRegistry() = default;

  std::string root_;
  std::string default_namespace_;
  std::vector<RegistryNamespace> namespaces_;
};

}  // namespace kiv::registry
