// The shape of a ".kiv-registry.toml" file, read from TOML text.
//
//   version = 1                       # required integer 0-255
//   default_namespace = "default"     # optional string
//   [[namespaces]]                    # optional array of tables, in order
//   namespace = "core"                # required string
//   patterns = ["domain/core/**"]     # required array of strings
//
// Other keys are ignored. Only the shape is checked here; the version and the contents
// are checked when the registry is loaded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::registry {

struct RegistryFileNamespace {
  std::string name;
  std::vector<std::string> patterns;
};

struct RegistryFile {
  int64_t version = 0;
  std::optional<std::string> default_namespace;
  std::vector<RegistryFileNamespace> namespaces;
};

// The file's contents, or the TOML reader's message (with line and column where known).
std::expected<RegistryFile, std::string> parse_registry_file(std::string_view text);

}  // namespace kiv::registry
