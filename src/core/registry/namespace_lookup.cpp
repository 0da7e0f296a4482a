// The namespace of a single path.
#include <algorithm>

#include "registry/file_system.h"
#include "registry/namespace_registry.h"
#include "registry/path_names.h"

namespace kiv::registry {

namespace {

// The root-relative text that patterns are matched against.
std::string candidate_text(std::string_view relative) {
  std::string text(relative);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view rest = text;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return std::string(rest);
}

}  // namespace

std::expected<std::string, RegistryError> NamespaceRegistry::namespace_for(const std::string& path,
                                                                           bool fail_on_ambiguity) const {
  // A path that does not exist is placed by its existing ancestors, with "." and ".."
  // resolved, so that "../elsewhere/new.kiv" never counts as lying under the root.
  std::string absolute = path.starts_with('/') ? path : join_path(root_, path);
  std::string resolved = weakly_canonical_path(absolute);
  std::optional<std::string_view> relative = relative_under(root_, resolved);
  if (!relative) return default_namespace_;
  std::string candidate = candidate_text(*relative);

  // The matching namespaces of the highest specificity, each name once.
  std::vector<const std::string*> best;
  size_t best_specificity = 0;
  for (const RegistryNamespace& entry : namespaces_) {
    if (!best.empty() && entry.specificity < best_specificity) continue;
    if (!entry.claims(candidate)) continue;
    if (best.empty() || entry.specificity > best_specificity) {
      best.assign(1, &entry.name);
      best_specificity = entry.specificity;
    } else if (std::none_of(best.begin(), best.end(),
                            [&](const std::string* name) { return *name == entry.name; })) {
      best.push_back(&entry.name);
    }
  }

  if (best.empty()) return default_namespace_;
  if (best.size() > 1 && fail_on_ambiguity) {
    std::vector<std::string> names;
    for (const std::string* name : best) names.push_back(*name);
    return std::unexpected(RegistryError::ambiguous(path, std::move(names)));
  }
  auto first =
      std::min_element(best.begin(), best.end(),
                       [](const std::string* left, const std::string* right) { return *left < *right; });
  return **first;
}

}  // namespace kiv::registry
