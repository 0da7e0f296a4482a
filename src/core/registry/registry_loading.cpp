// Loading a registry file and discovering it upwards from a directory.
#include <algorithm>

#include "registry/file_system.h"
#include "registry/namespace_registry.h"
#include "registry/path_names.h"
#include "registry/registry_file.h"

namespace kiv::registry {

namespace {

// The entry is taken by value so its strings can be moved into the compiled namespace.
std::expected<RegistryNamespace, RegistryError> compile_namespace(RegistryFileNamespace entry) {
  if (entry.patterns.empty()) return std::unexpected(RegistryError::no_patterns(entry.name));
  RegistryNamespace compiled;
  compiled.path_globs.reserve(entry.patterns.size());
  compiled.file_globs.reserve(entry.patterns.size());
  for (const std::string& pattern : entry.patterns) {
    // Each pattern is compiled in both dialects; only a failure in the single-path dialect ends
    // the load, while the tree-walk result is stored even when it failed.
    auto glob = PathGlob::compile(pattern);
    if (!glob) return std::unexpected(RegistryError::invalid_pattern(pattern, entry.name, glob.error()));
    compiled.path_globs.push_back(std::move(*glob));
    compiled.file_globs.push_back(GitignoreGlob::compile(pattern));
    compiled.specificity = std::max(compiled.specificity, literal_prefix_length(pattern));
  }
  // The name and patterns are moved only after the loop, since the error paths inside it still
  // read them.
  compiled.name = std::move(entry.name);
  compiled.patterns = std::move(entry.patterns);
  return compiled;
}

}  // namespace

bool RegistryNamespace::claims(std::string_view relative_path) const {
  // A file is claimed as soon as any one pattern matches the root-relative path.
  return std::any_of(path_globs.begin(), path_globs.end(),
                     [&](const PathGlob& glob) { return glob.matches(relative_path); });
}

std::expected<NamespaceRegistry, RegistryError> NamespaceRegistry::from_file(const std::string& path) {
  // The checks run in this order: reading, parsing, version, at least one namespace, then the root
  // directory.
  auto text = read_text_file(path);
  if (!text) return std::unexpected(RegistryError::io(text.error()));
  auto file = parse_registry_file(*text);
  if (!file) return std::unexpected(RegistryError::parse(file.error()));
  if (file->version != 1) return std::unexpected(RegistryError::unsupported_version(file->version));
  if (file->namespaces.empty()) return std::unexpected(RegistryError::no_namespaces());

  std::optional<std::string> parent = parent_path(path);
  // A bare file name has the empty parent, so its directory is taken to be ".", which
  // canonical_path resolves.
  auto root = canonical_path(parent && !parent->empty() ? *parent : std::string("."));
  if (!root) return std::unexpected(RegistryError::io(root.error()));

  NamespaceRegistry registry;
  registry.root_ = std::move(*root);
  registry.default_namespace_ = file->default_namespace.value_or(std::string(kDefaultNamespace));
  registry.namespaces_.reserve(file->namespaces.size());
  // Namespaces keep their file order, and the first one that fails to compile ends the load.
  for (RegistryFileNamespace& entry : file->namespaces) {
    auto compiled = compile_namespace(std::move(entry));
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    registry.namespaces_.push_back(std::move(*compiled));
  }
  return registry;
}

std::expected<std::optional<NamespaceRegistry>, RegistryError> NamespaceRegistry::discover(
    const std::string& path) {
  // Failing to stat the path is an IO error, not a missing registry.
  auto directory = is_directory(path);
  if (!directory) return std::unexpected(RegistryError::io(directory.error()));
  std::string start = path;
  // For a file path the search starts in the directory that holds it.
  if (!*directory) {
    std::optional<std::string> parent = parent_path(path);
    start = parent && !parent->empty() ? *parent : std::string(".");
  }
  auto current = canonical_path(start);
  if (!current) return std::unexpected(RegistryError::io(current.error()));

  std::string at = std::move(*current);
  while (true) {
    std::string candidate = join_path(at, kRegistryFileName);
    // A registry file that is found but fails to load is returned as an error; the search does not
    // go on to the ancestors.
    if (is_regular_file(candidate)) {
      auto registry = from_file(candidate);
      if (!registry) return std::unexpected(std::move(registry.error()));
      return std::optional<NamespaceRegistry>(std::move(*registry));
    }
    std::optional<std::string> parent = parent_path(at);
    // parent_path gives nullopt only at the root, which ends the walk with no registry.
    if (!parent) return std::optional<NamespaceRegistry>();
    at = std::move(*parent);
  }
}

}  // namespace kiv::registry
