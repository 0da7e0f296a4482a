// Failures of the namespace registry, each with its exact display text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::registry {

struct RegistryError {
  enum class Kind {
    Io,                  // "IO error: {error}"
    Parse,               // "Failed to parse registry: {error}"
    UnsupportedVersion,  // "Unsupported registry version {version}"
    NoNamespaces,        // "Registry must declare at least one namespace"
    NoPatterns,          // "Namespace '{namespace}' must provide at least one pattern"
    InvalidPattern,      // "Invalid pattern '{pattern}' for namespace '{namespace}': {error}"
    GlobBuild,           // "Failed to build glob '{pattern}': {error}"
    Walk,                // "Failed to walk globbed files: {error}"
    Ambiguous,           // "File '{path}' matched multiple namespaces: {names}"
  };

  Kind kind;
  std::string message;

  static RegistryError io(std::string_view error);
  static RegistryError parse(std::string_view error);
  static RegistryError unsupported_version(int64_t version);
  static RegistryError no_namespaces();
  static RegistryError no_patterns(std::string_view name);
  static RegistryError invalid_pattern(std::string_view pattern, std::string_view name,
                                       std::string_view error);
  static RegistryError glob_build(std::string_view pattern, std::string_view error);
  static RegistryError walk(std::string_view error);
  // `names` in any order; they are shown sorted and joined with ", ".
  static RegistryError ambiguous(std::string_view path, std::vector<std::string> names);
};

}  // namespace kiv::registry
