// Pattern lookup for MATCHES.
#include "policy/evaluation/evaluation_context.h"

namespace kiv::policy {

const graph::Pattern* EvaluationContext::pattern(const std::string& name) {
  // Cached entries include null ones, so a name already known to be missing skips the scan as
  // well.
  auto known = patterns_.find(name);
  if (known != patterns_.end()) return known->second;
  const graph::Pattern* found = nullptr;
  for (const graph::Pattern& pattern : graph_.all_patterns()) {
    if (pattern.name == name && pattern.namespace_name == namespace_name_) {
      found = &pattern;
      break;
    }
  }
  // The first pattern with this name in the policy's namespace is kept, or null when none matches;
  // later calls return the cached entry.
  patterns_.emplace(name, found);
  return found;
}

}  // namespace kiv::policy
