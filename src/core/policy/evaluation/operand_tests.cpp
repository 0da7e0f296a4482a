// Text, pattern, role and temporal tests of binary operators.
#include "policy/evaluation/operand_tests.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "policy/evaluation/values.h"
#include "util/echo.h"
#include "util/text_search.h"

namespace kiv::policy {
namespace {

using util::Json;

// Non-string elements are dropped silently, so an array of mixed values yields just its strings.
void add_strings(std::vector<std::string>& names, const Json& array) {
  for (const Json& element : array) {
    if (element.is_string()) names.push_back(element.get<std::string>());
  }
}

// An unknown entity name yields no roles rather than an error, so HAS_ROLE on it is simply false.
std::vector<std::string> entity_roles(const graph::Graph& graph, std::string_view name) {
  auto id = graph.find_entity_by_name(name);
  if (!id) return {};
  return graph.role_names_of(*id);
}

// The role names a value stands for.
std::vector<std::string> role_names(const Json& value, const graph::Graph& graph) {
  // An object with a "roles" key is read only from that key, even when it is not an array (then no
  // roles); only without that key does a string "name" lead to the named entity's roles.
  std::vector<std::string> names;
  if (value.is_object()) {
    auto roles = value.find("roles");
    if (roles != value.end()) {
      if (roles->is_array()) add_strings(names, *roles);
      return names;
    }
    auto name = value.find("name");
    if (name != value.end() && name->is_string())
      return entity_roles(graph, name->get_ref<const std::string&>());
    return names;
  }
  if (value.is_array()) {
    add_strings(names, value);
    return names;
  }
  // A text is tried first as an entity name, then as a role name, so a text naming both gives the
  // entity's roles; for example "admin" naming a role and no entity gives ["admin"].
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (graph.find_entity_by_name(text)) return entity_roles(graph, text);
    if (auto role = graph.find_role_by_name(text)) names.push_back(graph.get_role(*role)->name);
  }
  return names;
}

// The side is used only in the error message, as "left" or "right".
Evaluated<util::Timestamp> parse_instant(const ExpandedNode& node, std::string_view side,
                                         EvaluationContext& context) {
  auto text = string_value(node, context);
  if (!text) return std::unexpected(std::move(text.error()));
  auto instant = util::Timestamp::parse(*text);
  if (!instant) {
    return evaluation_failure(fmt::format("Failed to parse {} timestamp '{}': {}", side, util::echo(*text),
                                          instant.error().message));
  }
  return *instant;
}

}  // namespace

// The string is moved out of the evaluated temporary rather than copied.
Evaluated<std::string> string_value(const ExpandedNode& node, EvaluationContext& context) {
  auto value = evaluate_value(node, context);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_string()) return evaluation_failure("Expected string value");
  return std::move(value->get_ref<std::string&>());
}

// Any operator other than Contains and StartsWith is treated as EndsWith, so callers must pass
// only these three.
bool text_test(BinaryOp op, const std::string& text, const std::string& part) {
  switch (op) {
    case BinaryOp::Contains:
      return util::contains_text(text, part);
    case BinaryOp::StartsWith:
      return text.starts_with(part);
    default:
      return text.ends_with(part);
  }
}

Evaluated<bool> pattern_matches(const std::string& text, const std::string& pattern_name,
                                EvaluationContext& context) {
  // The context caches the lookup, so a MATCHES repeated per item scans the graph's patterns only
  // once per name.
  const graph::Pattern* pattern = context.pattern(pattern_name);
  if (pattern == nullptr) {
    return evaluation_failure(fmt::format("Pattern '{}' not found in namespace '{}'",
                                          util::echo(pattern_name), util::echo(context.namespace_name())));
  }
  // A pattern that is found but has no compiled regex is an error, not a non-match.
  if (!pattern->compiled) {
    return evaluation_failure(
        fmt::format("Pattern '{}' failed to evaluate: the regex is not compiled", util::echo(pattern_name)));
  }
  return pattern->matches(text);
}

Evaluated<bool> has_role(const ExpandedNode& left, const ExpandedNode& right, EvaluationContext& context) {
  // The right side is evaluated before the left, so an error on the right is the one reported; for
  // example a left value {"roles": ["admin", "ops"]} against "ops" gives true.
  auto role = string_value(right, context);
  if (!role) return std::unexpected(std::move(role.error()));
  auto value = evaluate_value(left, context);
  if (!value) return std::unexpected(std::move(value.error()));
  for (const std::string& name : role_names(*value, context.graph())) {
    if (name == *role) return true;
  }
  return false;
}

Evaluated<bool> temporal_test(BinaryOp op, const ExpandedNode& left, const ExpandedNode& right,
                              EvaluationContext& context) {
  // The left side is parsed before the right is evaluated; both comparisons are strict, so equal
  // instants are neither before nor after each other.
  auto left_instant = parse_instant(left, "left", context);
  if (!left_instant) return std::unexpected(std::move(left_instant.error()));
  auto right_instant = parse_instant(right, "right", context);
  if (!right_instant) return std::unexpected(std::move(right_instant.error()));
  switch (op) {
    case BinaryOp::Before:
      return *left_instant < *right_instant;
    case BinaryOp::After:
      return *left_instant > *right_instant;
    // DURING reaches this only after both sides parsed, so a bad timestamp is reported ahead of
    // the not-implemented error.
    default:
      return evaluation_failure(
          "'during' operator requires interval semantics which are not yet implemented. Use 'before' and "
          "'after' for timestamp comparisons.");
  }
}

}  // namespace kiv::policy
