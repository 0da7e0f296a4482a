// Matching structural predicates against a request.
#include "authority/candidates.h"

#include <string_view>

#include <nlohmann/json.hpp>
#include "util/cancellation.h"

namespace kiv::authority {
namespace {

// JSON equality of `expected` with a text that may be absent (null), without building a
// JSON value for the text.
bool equals_text(const util::Json& expected, const std::optional<std::string>& actual) {
  // An absent text matches only an expected JSON null; a present text matches only a JSON string
  // with the same bytes, so an expected number 5 never matches the text "5".
  if (!actual) return expected.is_null();
  return expected.is_string() && expected.get_ref<const std::string&>() == *actual;
}

// Overload for fields that are always present: only an equal JSON string matches, and an expected
// null never holds.
bool equals_text(const util::Json& expected, const std::string& actual) {
  return expected.is_string() && expected.get_ref<const std::string&>() == actual;
}

// The five fixed paths are tested by name before the extra attributes, so an extra attribute
// called "action" is never consulted. For example, path "region" with expected null holds when the
// resource has no "region" entry in extra.
bool predicate_holds(const std::string& path, const util::Json& expected, const AuthorityRequest& request) {
  using namespace std::string_view_literals;
  const std::string_view name = path;
  if (name == "action"sv) return equals_text(expected, request.operation);
  if (name == "actor.id"sv) return equals_text(expected, request.actor.id);
  if (name == "actor.role"sv) return equals_text(expected, request.actor.role);
  if (name == "resource.id"sv) return equals_text(expected, request.resource.id);
  if (name == "resource.type"sv) return equals_text(expected, request.resource.type);
  auto found = request.resource.extra.find(path);
  if (found == request.resource.extra.end()) return expected.is_null();
  return util::json_equal(expected, found->second);
}

}  // namespace

// The loop returns false at the first predicate that fails, so the remaining predicates are not
// tested.
bool applies_to_request(const AuthorityPolicy& policy, const AuthorityRequest& request) {
  for (const auto& [path, expected] : policy.applies_to) {
    if (!predicate_holds(path, expected, request)) return false;
  }
  return true;
}

std::vector<const AuthorityPolicy*> select_candidates(const AuthorityEnvironment& environment,
                                                      const AuthorityRequest& request) {
  std::vector<const AuthorityPolicy*> candidates;
  for (const AuthorityPack& pack : environment.packs) {
    for (const AuthorityPolicy& policy : pack.policies) {
      // Polled once per policy, so a cancellation can stop selection between any two policies.
      util::poll_cancellation();
      // The stored pointers point into environment.packs and stay valid only while the
      // environment's packs are not changed.
      if (applies_to_request(policy, request)) candidates.push_back(&policy);
    }
  }
  return candidates;
}

}  // namespace kiv::authority
