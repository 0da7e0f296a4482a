// Writing the JSON form of policies, with the check that the reader can take it back.
#include "policy/policy_json_output.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "policy/expression_input_json.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

// Begins with a comma because "id" is always written first, together with the opening brace; every
// other member follows it.
void append_member_key(std::string& out, std::string_view key) {
  out += ',';
  util::append_json_string(out, key);
  out += ':';
}

void append_string_member(std::string& out, std::string_view key, std::string_view value) {
  append_member_key(out, key);
  util::append_json_string(out, value);
}

}  // namespace

// Counts only brackets outside strings. For example, {"a":["[x"]} gives 2: the brace makes 1, the
// array makes 2, and the "[" inside the string is skipped.
size_t json_container_depth(std::string_view json_text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : json_text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // string.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<std::string, PolicyJsonError> policy_to_json(const Policy& policy) {
  std::string out = "{\"id\":";
  util::append_json_string(out, policy.id.to_string());
  append_string_member(out, "name", policy.name);
  append_string_member(out, "namespace", policy.namespace_name);
  append_member_key(out, "version");
  // The version is always written as an object, although the reader also accepts the array form.
  fmt::format_to(std::back_inserter(out), "{{\"major\":{},\"minor\":{},\"patch\":{}}}", policy.version.major,
                 policy.version.minor, policy.version.patch);
  append_member_key(out, "expression");
  append_expression_input_json(out, policy.expression);
  append_string_member(out, "modality", name_of(policy.modality));
  append_string_member(out, "kind", name_of(policy.kind));
  append_member_key(out, "priority");
  fmt::format_to(std::back_inserter(out), "{}", policy.priority);
  append_member_key(out, "rationale");
  if (policy.rationale) {
    util::append_json_string(out, *policy.rationale);
  } else {
    // An absent rationale is written as null rather than omitted, so the output always has all ten
    // members.
    out += "null";
  }
  append_member_key(out, "tags");
  out += '[';
  for (size_t index = 0; index < policy.tags.size(); ++index) {
    if (index > 0) out += ',';
    util::append_json_string(out, policy.tags[index]);
  }
  out += "]}";
  // The depth is measured on the finished text, and text deeper than util::kJsonMaxDepth is
  // refused instead of returned.
  const size_t depth = json_container_depth(out);
  if (depth > util::kJsonMaxDepth) {
    return std::unexpected(PolicyJsonError{fmt::format(
        "The policy's JSON text nests {} containers deep; the policy JSON reader accepts at most {}", depth,
        util::kJsonMaxDepth)});
  }
  return out;
}

}  // namespace kiv::policy
