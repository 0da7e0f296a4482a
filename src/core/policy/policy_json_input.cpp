// Reading the JSON input form of policies: a record of ten fields, as an object or an
// array, whose "expression" is read by the expression reader.
#include "policy/policy_json_input.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/json_input_reading.h"

namespace kiv::policy {
namespace json_input {
namespace {

using util::Json;

// Positions 0, 1 and 2 are the field numbers the callback below maps to major, minor and patch.
constexpr std::array<FieldDescriptor, 3> kVersionFields = {{{"major"}, {"minor"}, {"patch"}}};

Result<graph::SemanticVersion> read_version(const Json& value, size_t depth) {
  graph::SemanticVersion version;
  auto status =
      read_struct(value, depth, "struct SemanticVersion", kVersionFields,
                  [&](size_t field, const Json& json, size_t) -> Status {
                    // Field 0 selects major and field 1 selects minor; any other number selects
                    // patch.
                    uint32_t& part = field == 0 ? version.major : field == 1 ? version.minor : version.patch;
                    return assign(part, read_integer<uint32_t>(json, "u32"));
                  });
  // The first failing field's error is passed up unchanged.
  if (!status) return std::unexpected(std::move(status.error()));
  return version;
}

Result<std::vector<std::string>> read_tags(const Json& value, size_t depth) {
  // Only an array is accepted; a single string or an object fails here.
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  // The tag array counts toward the nesting depth before its elements are read, and the error from
  // enter_container is returned when it refuses.
  if (auto entered = enter_container(depth); !entered) return std::unexpected(std::move(entered.error()));
  std::vector<std::string> tags;
  tags.reserve(value.size());
  for (const Json& element : value) {
    // One non-string element fails the whole list, and the partly built vector is dropped.
    auto tag = read_string(element);
    if (!tag) return std::unexpected(std::move(tag.error()));
    tags.push_back(std::move(*tag));
  }
  return tags;
}

// Positions are the field numbers the switch in read_policy dispatches on, and the element order
// of the array form; reordering entries requires the switch cases to follow. Only "rationale"
// carries true.
constexpr std::array<FieldDescriptor, 10> kPolicyFields = {{{"id"},
                                                            {"name"},
                                                            {"namespace"},
                                                            {"version"},
                                                            {"expression"},
                                                            {"modality"},
                                                            {"kind"},
                                                            {"priority"},
                                                            {"rationale", true},
                                                            {"tags"}}};

// Locals start from Policy's own defaults; rationale stays nullopt unless the field is read.
Result<Policy> read_policy(const Json& value) {
  graph::ConceptId id;
  std::string name;
  std::string namespace_name;
  graph::SemanticVersion version;
  std::optional<Expression> expression;
  Modality modality = Modality::Obligation;
  PolicyKind kind = PolicyKind::Constraint;
  int32_t priority = 0;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;
  // The record itself is at depth 0. inner is the depth passed to nested readers, so the nesting
  // of version, expression and tags is counted from the record.
  auto status = read_struct(value, 0, "struct Policy", kPolicyFields,
                            [&](size_t field, const Json& json, size_t inner) -> Status {
                              switch (field) {
                                case 0:
                                  return assign(id, read_uuid(json));
                                case 1:
                                  return assign(name, read_string(json));
                                case 2:
                                  return assign(namespace_name, read_string(json));
                                case 3:
                                  return assign(version, read_version(json, inner));
                                case 4:
                                  // The expression reader receives inner, so its depth limit
                                  // covers the whole document and not just the expression.
                                  return assign(expression, read_expression(json, inner));
                                case 5:
                                  // Names are matched against the same tables that name_of writes,
                                  // so written text reads back to the same member.
                                  return assign(modality, read_enum<Modality>(json, kModalityNames));
                                case 6:
                                  return assign(kind, read_enum<PolicyKind>(json, kPolicyKindNames));
                                case 7:
                                  return assign(priority, read_integer<int32_t>(json, "i32"));
                                case 8:
                                  return assign(rationale, read_string(json));
                                default:
                                  // Field 9, tags, is the only one left for the default case.
                                  return assign(tags, read_tags(json, inner));
                              }
                            });
  if (!status) return std::unexpected(std::move(status.error()));
  return Policy{
      id,   std::move(name), std::move(namespace_name), version,        std::move(*expression), modality,
      kind, priority,        std::move(rationale),      std::move(tags)};
}

}  // namespace
}  // namespace json_input

std::expected<Policy, PolicyJsonError> policy_from_json_value(const util::Json& value) {
  return json_input::read_policy(value);
}

std::expected<Policy, PolicyJsonError> policy_from_json(std::string_view text) {
  auto value = util::parse_json(text);
  // A parse failure becomes a PolicyJsonError that carries the JSON reader's message.
  if (!value) return std::unexpected(PolicyJsonError{value.error().message});
  return json_input::read_policy(*value);
}

}  // namespace kiv::policy
