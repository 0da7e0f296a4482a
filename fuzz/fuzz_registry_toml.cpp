// libFuzzer harness for the registry file reader (NamespaceRegistry.from_file reads a
// ".kiv-registry.toml" with it). Every pattern of a file that reads is compiled in both
// glob dialects, and compiled patterns are matched against a few paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "registry/gitignore_glob.h"
#include "registry/path_glob.h"
#include "registry/registry_file.h"

namespace {

constexpr std::array<std::string_view, 6> kPaths = {
    "model.kiv", "domain/core/entities.kiv", "domain/sales/2024/orders.kiv", "a/b/c/d/e/f/g.kiv",
    ".hidden/x.kiv", "space name/[bracket]{brace}.kiv"};

void check_pattern(std::string_view pattern) {
  auto path_glob = kiv::registry::PathGlob::compile(pattern);
  if (path_glob) {
    for (std::string_view path : kPaths) path_glob->matches(path);
    path_glob->matches(pattern);
  } else {
    KIV_FUZZ_CHECK(!path_glob.error().empty());
  }
  KIV_FUZZ_CHECK(kiv::registry::literal_prefix_length(pattern) <= pattern.size());
  auto file_glob = kiv::registry::GitignoreGlob::compile(pattern);
  if (file_glob) {
    for (std::string_view path : kPaths) {
      KIV_FUZZ_CHECK(!file_glob->matches(path) || file_glob->selects_files());
    }
    file_glob->matches(pattern);
  } else {
    KIV_FUZZ_CHECK(!file_glob.error().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = kiv::registry::parse_registry_file(kiv::fuzz::as_text(data, size));
  if (!file) {
    KIV_FUZZ_CHECK(!file.error().empty());
    return 0;
  }
  for (const auto& space : file->namespaces) {
    for (const auto& pattern : space.patterns) check_pattern(pattern);
  }
  return 0;
}
