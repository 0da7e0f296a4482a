// Binding every file under the root to its namespace.
#include <algorithm>
#include <numeric>

#include "registry/file_walk.h"
#include "registry/namespace_registry.h"
#include "registry/path_names.h"
#include "util/cancellation.h"

namespace kiv::registry {

namespace {

// The namespaces that claim one file at the highest specificity seen, each name once.
struct Claim {
  // Meaningful only while namespaces is non-empty.
  size_t specificity = 0;
  std::vector<const RegistryNamespace*> namespaces;

  // True only for a strictly higher existing specificity, so equal specificities accumulate as an
  // ambiguity.
  bool outranks(const RegistryNamespace& entry) const {
    return !namespaces.empty() && specificity > entry.specificity;
  }

  void add(const RegistryNamespace& entry) {
    // A more specific entry replaces every earlier claim; for example, A and B at 2, then C at 3,
    // leaves only C.
    if (namespaces.empty() || entry.specificity > specificity) {
      specificity = entry.specificity;
      namespaces.assign(1, &entry);
    } else if (entry.specificity == specificity &&
               std::none_of(namespaces.begin(), namespaces.end(),
                            [&](const RegistryNamespace* known) { return known->name == entry.name; })) {
      // At equal specificity a new name is appended, but a namespace whose several patterns match
      // the same file is kept once.
      namespaces.push_back(&entry);
    }
  }

  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const RegistryNamespace* entry : namespaces) list.push_back(entry->name);
    return list;
  }

  // Picks the lexicographically smallest name, whatever the order of the namespaces; the claim
  // must be non-empty.
  const std::string& first_name() const {
    return (*std::min_element(namespaces.begin(), namespaces.end(),
                              [](const RegistryNamespace* left, const RegistryNamespace* right) {
                                return left->name < right->name;
                              }))
        ->name;
  }
};

}  // namespace

std::expected<std::vector<NamespaceBinding>, RegistryError> NamespaceRegistry::resolve_files(
    bool fail_on_ambiguity) const {
  // The tree is walked once, on the first pattern that compiles, and every pattern is
  // matched against that listing.
  std::optional<std::vector<std::string>> files;
  // Indexed in parallel with files: claims[i] belongs to (*files)[i].
  std::vector<Claim> claims;
  for (const RegistryNamespace& entry : namespaces_) {
    for (size_t i = 0; i < entry.patterns.size(); ++i) {
      const auto& glob = entry.file_globs[i];
      // A pattern that failed to compile aborts the resolution, even before any walk.
      if (!glob) return std::unexpected(RegistryError::glob_build(entry.patterns[i], glob.error()));
      // The tree is listed only after some pattern has compiled.
      if (!files) {
        auto listed = list_regular_files(root_);
        if (!listed) return std::unexpected(RegistryError::walk(listed.error()));
        files = std::move(*listed);
        claims.resize(files->size());
      }
      // Patterns that select no files skip the matching loop.
      if (!glob->selects_files()) continue;
      for (size_t file = 0; file < files->size(); ++file) {
        util::poll_cancellation();
        // Checking outranks first skips the glob match for files that already have a more specific
        // claim.
        if (!claims[file].outranks(entry) && glob->matches((*files)[file])) claims[file].add(entry);
      }
    }
  }
  // With no patterns at all the tree is never walked, and the result is empty.
  if (!files) return std::vector<NamespaceBinding>();

  std::vector<size_t> claimed;
  for (size_t file = 0; file < files->size(); ++file) {
    if (!claims[file].namespaces.empty()) claimed.push_back(file);
  }
  // Sorting by path components gives a deterministic order, independent of the listing order.
  std::sort(claimed.begin(), claimed.end(),
            [&](size_t left, size_t right) { return path_components_less((*files)[left], (*files)[right]); });

  std::vector<NamespaceBinding> bindings;
  bindings.reserve(claimed.size());
  for (size_t file : claimed) {
    const Claim& claim = claims[file];
    std::string path = join_path(root_, (*files)[file]);
    // When ambiguity is tolerated, the file is bound to the alphabetically first of its tied
    // namespaces.
    if (claim.namespaces.size() > 1 && fail_on_ambiguity) {
      return std::unexpected(RegistryError::ambiguous(path, claim.names()));
    }
    bindings.push_back(NamespaceBinding{std::move(path), claim.first_name()});
  }
  return bindings;
}

}  // namespace kiv::registry
