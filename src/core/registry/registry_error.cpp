// Display texts of registry errors.
#include "registry/registry_error.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "util/echo.h"

namespace kiv::registry {

// The lower layer's text is inserted as is; names, patterns and paths in the other factories go
// through util::echo before formatting.
RegistryError RegistryError::io(std::string_view error) {
  return {Kind::Io, fmt::format("IO error: {}", error)};
}

RegistryError RegistryError::parse(std::string_view error) {
  return {Kind::Parse, fmt::format("Failed to parse registry: {}", error)};
}

// The version is shown as the signed integer read, which may be any value 0 to 255 other than the
// supported one.
RegistryError RegistryError::unsupported_version(int64_t version) {
  return {Kind::UnsupportedVersion, fmt::format("Unsupported registry version {}", version)};
}

// This message carries no details, since it concerns the file as a whole.
RegistryError RegistryError::no_namespaces() {
  return {Kind::NoNamespaces, "Registry must declare at least one namespace"};
}

RegistryError RegistryError::no_patterns(std::string_view name) {
  return {Kind::NoPatterns,
          fmt::format("Namespace '{}' must provide at least one pattern", util::echo(name))};
}

RegistryError RegistryError::invalid_pattern(std::string_view pattern, std::string_view name,
                                             std::string_view error) {
  return {Kind::InvalidPattern, fmt::format("Invalid pattern '{}' for namespace '{}': {}",
                                            util::echo(pattern), util::echo(name), error)};
}

RegistryError RegistryError::glob_build(std::string_view pattern, std::string_view error) {
  return {Kind::GlobBuild, fmt::format("Failed to build glob '{}': {}", util::echo(pattern), error)};
}

RegistryError RegistryError::walk(std::string_view error) {
  return {Kind::Walk, fmt::format("Failed to walk globbed files: {}", error)};
}

// Sorting makes the message the same whatever order the namespaces were found in; only the
// by-value copy is sorted, and duplicates are kept as given.
RegistryError RegistryError::ambiguous(std::string_view path, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // Each name is converted to util::Echo so that fmt::join formats every element the way
  // util::echo formats the path.
  const std::vector<util::Echo> shown(names.begin(), names.end());
  return {Kind::Ambiguous,
          fmt::format("File '{}' matched multiple namespaces: {}", util::echo(path), fmt::join(shown, ", "))};
}

}  // namespace kiv::registry
