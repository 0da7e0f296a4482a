// Reading the "kiv:" records of a standard CALM document back into graph records.
#include <array>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "graph/primitives/metric_severity_names.h"
#include "interchange/calm_kiv_records.h"
#include "interchange/policy_expression_text.h"
#include "util/status_macros.h"
#include "policy/expression_json_input.h"
#include "util/echo.h"

namespace kiv::interchange {
namespace {

using util::Json;

// Looks the name up by position, so the order of `names` must match the enum's values: a match at
// index 2 gives the enum value 2. The comparison is exact and case-sensitive, and a name not in
// the array gives nullopt.
template <class Enum, size_t Count>
std::optional<Enum> enum_from_name(const std::array<std::string_view, Count>& names, std::string_view name) {
  for (size_t index = 0; index < Count; ++index) {
    if (names[index] == name) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

// Compares the name with the text `target_format_name` gives for each of the four listed formats
// in turn, so only those four formats can be read back.
std::optional<graph::TargetFormat> target_format_from_name(std::string_view name) {
  for (auto format : {graph::TargetFormat::Calm, graph::TargetFormat::Kg, graph::TargetFormat::Sbvr,
                      graph::TargetFormat::Protobuf}) {
    if (graph::target_format_name(format) == name) return format;
  }
  return std::nullopt;
}

// A missing or non-text member fails with `text()`'s message; a text naming no listed format fails
// with the "not one of" message.
RecordRead<graph::TargetFormat> target_format(const RecordFields& fields) {
  KIV_ASSIGN_OR_RETURN(std::string name, fields.text("target_format"));
  if (auto format = target_format_from_name(name)) return *format;
  return std::unexpected(fields.not_a("target_format", "one of Calm, Kg, Sbvr, Protobuf"));
}

// An absent key is not an error and gives nullopt; only a present value must be a well-formed
// duration.
RecordRead<std::optional<util::Duration>> optional_duration(const RecordFields& fields,
                                                            std::string_view key) {
  const Json* value = fields.find(key);
  if (value == nullptr) return std::nullopt;
  // `parts` is used only to check the shape and look up the two members; its errors are reported
  // under the outer record's place and key.
  RecordFields parts(*value, fmt::format("{}.{}", fields.place(), key));
  if (!parts.is_object()) return std::unexpected(fields.not_a(key, "an object"));
  const Json* seconds = parts.find("seconds");
  const Json* nanos = parts.find("nanos");
  // Both members must be JSON integers, so a number written as 1.0 or a text fails here.
  if (seconds == nullptr || !seconds->is_number_integer() || nanos == nullptr ||
      !nanos->is_number_integer()) {
    return std::unexpected(fields.not_a(key, "a duration of whole `seconds` and `nanos`"));
  }
  const int64_t nano_count = nanos->get<int64_t>();
  // Nanos must lie strictly between -1e9 and 1e9: 999999999 passes, 1000000000 fails. Seconds
  // stored as an unsigned number above INT64_MAX are rejected before the signed `get` below.
  if (nano_count <= -1000000000 || nano_count >= 1000000000 ||
      (seconds->is_number_unsigned() && seconds->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    return std::unexpected(fields.not_a(key, "a duration in range"));
  }
  // The range check above keeps the nano count under 2^31 in magnitude, so the cast to int32 keeps
  // the value.
  return util::Duration{seconds->get<int64_t>(), static_cast<int32_t>(nano_count)};
}

// Reads the member as text, then as a semantic version; a parse failure comes back as "{place}:
// `{key}`: {parser message}".
RecordRead<graph::SemanticVersion> version(const RecordFields& fields, std::string_view key) {
  KIV_ASSIGN_OR_RETURN(std::string text, fields.text(key));
  auto parsed = graph::SemanticVersion::parse(text);
  if (!parsed)
    return std::unexpected(fmt::format("{}: `{}`: {}", fields.place(), key, parsed.error().message));
  return *parsed;
}

// The three members every named record has.
struct Named {
  graph::ConceptId id;
  std::string name;
  std::string namespace_name;
};

// Reads id, name and namespace in that order and returns the first failure, so a record missing
// both name and namespace reports only the name.
RecordRead<Named> named(const RecordFields& fields) {
  Named result;
  KIV_ASSIGN_OR_RETURN(result.id, fields.id("id"));
  KIV_ASSIGN_OR_RETURN(result.name, fields.text("name"));
  KIV_ASSIGN_OR_RETURN(result.namespace_name, fields.text("namespace"));
  return result;
}

// Turns the silent "not an object" case of RecordFields into an error, so a record reader never
// sees a non-object as an empty record. The returned reader points into `value`, which must
// outlive it.
RecordRead<RecordFields> object_fields(const Json& value, std::string_view place) {
  RecordFields fields(value, place);
  if (!fields.is_object()) return std::unexpected(fmt::format("{}: not an object", place));
  return fields;
}

// Names an array element inside a record, e.g. "kiv:mappings[1].rules[3]".
std::string element_place(const RecordFields& fields, std::string_view key, size_t index) {
  return fmt::format("{}.{}[{}]", fields.place(), key, index);
}

// Unlike `texts` and `members`, an absent array is an error here. The returned pointer refers to
// the element array inside the record's JSON.
RecordRead<const Json::array_t*> array_member(const RecordFields& fields, std::string_view key) {
  const Json* value = fields.find(key);
  if (value == nullptr) return std::unexpected(fields.missing(key));
  if (!value->is_array()) return std::unexpected(fields.not_a(key, "an array"));
  return &value->get_ref<const Json::array_t&>();
}

}  // namespace

// Keeps a pointer to the object's member map, or null when the value is not an object; `find` then
// reports every key as absent.
RecordFields::RecordFields(const Json& object, std::string_view place)
    : object_(object.is_object() ? &object.get_ref<const Json::object_t&>() : nullptr), place_(place) {}

// Returns null both for a non-object and for an absent key. A present JSON null is a value, not
// null here.
const Json* RecordFields::find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  auto found = object_->find(key);
  return found == object_->end() ? nullptr : &found->second;
}

std::string RecordFields::missing(std::string_view key) const {
  return fmt::format("{}: `{}` is missing", place_, key);
}

std::string RecordFields::not_a(std::string_view key, std::string_view what) const {
  return fmt::format("{}: `{}` is not {}", place_, key, what);
}

// Absent gives the "missing" message; any other JSON type gives the "not a text" message.
RecordRead<std::string> RecordFields::text(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(not_a(key, "a text"));
  return value->get<std::string>();
}

// Only an absent key gives nullopt. A key present with a JSON null, or with any other non-text
// value, fails through `text()`.
RecordRead<std::optional<std::string>> RecordFields::optional_text(std::string_view key) const {
  if (find(key) == nullptr) return std::nullopt;
  KIV_ASSIGN_OR_RETURN(std::string value, text(key));
  return value;
}

// Ids are stored as texts and parsed as UUIDs. The offending text is quoted through `util::echo`
// together with the parser's reason.
RecordRead<graph::ConceptId> RecordFields::id(std::string_view key) const {
  KIV_ASSIGN_OR_RETURN(std::string value, text(key));
  auto parsed = util::Uuid::parse(value);
  if (!parsed) {
    return std::unexpected(fmt::format("{}: `{}` is not a UUID: '{}' ({})", place_, key, util::echo(value),
                                       parsed.error().message));
  }
  return *parsed;
}

// Like `optional_text`: absent gives nullopt, and a present but malformed id still fails.
RecordRead<std::optional<graph::ConceptId>> RecordFields::optional_id(std::string_view key) const {
  if (find(key) == nullptr) return std::nullopt;
  KIV_ASSIGN_OR_RETURN(graph::ConceptId value, id(key));
  return value;
}

RecordRead<bool> RecordFields::boolean(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(not_a(key, "a boolean"));
  return value->get<bool>();
}

// The JSON library keeps unsigned and signed integers apart. The unsigned branch checks only the
// upper bound, and the signed branch checks both bounds. 2147483648 therefore fails and -5 passes.
// Floats, texts and out-of-range values all reach the error below.
RecordRead<int32_t> RecordFields::int32(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(number);
  } else if (value->is_number_integer()) {
    const auto number = value->get<int64_t>();
    if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(number);
    }
  }
  return std::unexpected(not_a(key, "a signed 32-bit integer"));
}

// Decimals are stored as texts and parsed by `util::Decimal::parse`; a JSON number here fails as
// "not a text".
RecordRead<util::Decimal> RecordFields::decimal(std::string_view key) const {
  KIV_ASSIGN_OR_RETURN(std::string value, text(key));
  auto parsed = util::Decimal::parse(value);
  if (!parsed) {
    return std::unexpected(fmt::format("{}: `{}` is not a decimal: '{}' ({})", place_, key, util::echo(value),
                                       parsed.error().message));
  }
  return *parsed;
}

RecordRead<std::optional<util::Decimal>> RecordFields::optional_decimal(std::string_view key) const {
  if (find(key) == nullptr) return std::nullopt;
  KIV_ASSIGN_OR_RETURN(util::Decimal value, decimal(key));
  return value;
}

// An absent key reads as an empty map. A present value must be an object, and its members become
// the map as they are.
RecordRead<graph::AttributeMap> RecordFields::members(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return graph::AttributeMap{};
  if (!value->is_object()) return std::unexpected(not_a(key, "an object"));
  return value->get_ref<const Json::object_t&>();
}

// An absent key gives an empty list. A single non-text element fails the whole member, and the
// message does not name the element's index.
RecordRead<std::vector<std::string>> RecordFields::texts(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::vector<std::string>{};
  if (!value->is_array()) return std::unexpected(not_a(key, "an array of texts"));
  std::vector<std::string> result;
  result.reserve(value->size());
  for (const Json& element : *value) {
    if (!element.is_string()) return std::unexpected(not_a(key, "an array of texts"));
    result.push_back(element.get<std::string>());
  }
  return result;
}

// Reads the three forms `expression_record` writes. A string is source text. An object whose only
// member is the string "input_json" is JSON text to parse first. Anything else is the JSON input
// form itself. The wrapper test comes before the direct read so the wrapper is unwrapped rather
// than read as an expression.
RecordRead<policy::Expression> expression_from_record(const Json& value, std::string_view place) {
  if (value.is_string()) {
    auto parsed = parse_policy_expression(value.get_ref<const std::string&>());
    if (!parsed)
      return std::unexpected(fmt::format("{}: `expression`: {}", place, parsed.error().to_string()));
    return std::move(*parsed);
  }
  // `text` points at the value only when the object has exactly one member. The key and the
  // value's type are then checked on the same `begin()` member.
  if (const Json* text = value.is_object() && value.size() == 1 ? &value.begin().value() : nullptr;
      text != nullptr && value.begin().key() == "input_json" && text->is_string()) {
    // The nested text is parsed on its own, so its nesting counts from its own root rather than
    // from inside the document.
    auto parsed = util::parse_json(text->get_ref<const std::string&>());
    if (!parsed) return std::unexpected(fmt::format("{}: `expression`: {}", place, parsed.error().message));
    auto read = policy::expression_from_json(*parsed);
    if (!read) return std::unexpected(fmt::format("{}: `expression`: {}", place, read.error().message));
    return std::move(*read);
  }
  // Errors from the JSON expression reader are prefixed with the record's place and
  // "`expression`", as in the other two branches.
  auto read = policy::expression_from_json(value);
  if (!read) return std::unexpected(fmt::format("{}: `expression`: {}", place, read.error().message));
  return std::move(*read);
}

template <>
RecordRead<graph::Dimension> from_record(const Json& value, std::string_view place) {
  // The name form is handed to `Dimension::parse`, and its result, error included, is returned as
  // is.
  if (value.is_string()) return graph::Dimension::parse(value.get_ref<const std::string&>());
  RecordFields fields(value, place);
  const Json* custom = fields.find("Custom");
  // The object form must have exactly the one "Custom" member holding a text. A non-object value
  // finds nothing and falls to the error below.
  if (custom != nullptr && custom->is_string() && value.size() == 1) {
    return graph::Dimension::custom(custom->get<std::string>());
  }
  return std::unexpected(fmt::format("{}: not a dimension (a name or {{\"Custom\": name}})", place));
}

template <>
RecordRead<graph::Unit> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  graph::Unit unit;
  KIV_ASSIGN_OR_RETURN(unit.symbol, fields.text("symbol"));
  KIV_ASSIGN_OR_RETURN(unit.name, fields.text("name"));
  const Json* dimension = fields.find("dimension");
  if (dimension == nullptr) return std::unexpected(fields.missing("dimension"));
  KIV_ASSIGN_OR_RETURN(unit.dimension, from_record<graph::Dimension>(*dimension, place));
  KIV_ASSIGN_OR_RETURN(unit.base_factor, fields.decimal("base_factor"));
  KIV_ASSIGN_OR_RETURN(unit.base_unit, fields.text("base_unit"));
  return unit;
}

template <>
RecordRead<graph::Resource> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  const Json* unit_value = fields.find("unit");
  if (unit_value == nullptr) return std::unexpected(fields.missing("unit"));
  KIV_ASSIGN_OR_RETURN(graph::Unit unit, from_record<graph::Unit>(*unit_value, fields.place() + ".unit"));
  graph::Resource resource{
      head.id, std::move(head.name), std::move(unit), std::move(head.namespace_name), {}};
  KIV_ASSIGN_OR_RETURN(resource.attributes, fields.members("attributes"));
  return resource;
}

template <>
RecordRead<graph::ResourceInstance> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  graph::ResourceInstance instance;
  KIV_ASSIGN_OR_RETURN(instance.id, fields.id("id"));
  KIV_ASSIGN_OR_RETURN(instance.resource_id, fields.id("resource_id"));
  KIV_ASSIGN_OR_RETURN(instance.entity_id, fields.id("entity_id"));
  KIV_ASSIGN_OR_RETURN(instance.namespace_name, fields.text("namespace"));
  KIV_ASSIGN_OR_RETURN(instance.attributes, fields.members("attributes"));
  return instance;
}

template <>
RecordRead<graph::Role> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  graph::Role role{head.id, std::move(head.name), std::move(head.namespace_name), {}};
  KIV_ASSIGN_OR_RETURN(role.attributes, fields.members("attributes"));
  return role;
}

template <>
RecordRead<graph::Relation> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  graph::Relation relation;
  relation.id = head.id;
  relation.name = std::move(head.name);
  relation.namespace_name = std::move(head.namespace_name);
  KIV_ASSIGN_OR_RETURN(relation.subject_role_id, fields.id("subject_role_id"));
  KIV_ASSIGN_OR_RETURN(relation.predicate, fields.text("predicate"));
  KIV_ASSIGN_OR_RETURN(relation.object_role_id, fields.id("object_role_id"));
  KIV_ASSIGN_OR_RETURN(relation.via_flow_id, fields.optional_id("via_flow_id"));
  return relation;
}

template <>
RecordRead<graph::Instance> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  graph::Instance instance{head.id, std::move(head.name), {}, std::move(head.namespace_name), {}};
  KIV_ASSIGN_OR_RETURN(instance.entity_type, fields.text("entity_type"));
  KIV_ASSIGN_OR_RETURN(instance.fields, fields.members("fields"));
  return instance;
}

template <>
RecordRead<graph::Pattern> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  KIV_ASSIGN_OR_RETURN(std::string regex, fields.text("regex"));
  auto pattern = graph::Pattern::make(std::move(head.name), std::move(head.namespace_name), std::move(regex));
  if (!pattern) return std::unexpected(fmt::format("{}: {}", place, pattern.error().message));
  // The id is set after `make` so that the record's own id is the one the pattern keeps.
  pattern->id = head.id;
  return std::move(*pattern);
}

template <>
RecordRead<policy::Policy> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  const Json* expression_value = fields.find("expression");
  if (expression_value == nullptr) return std::unexpected(fields.missing("expression"));
  KIV_ASSIGN_OR_RETURN(policy::Expression expression, expression_from_record(*expression_value, place));
  policy::Policy policy =
      policy::Policy::make(std::move(head.name), std::move(head.namespace_name), std::move(expression));
  // Set after `make` so that the stored id survives the round trip.
  policy.id = head.id;
  KIV_ASSIGN_OR_RETURN(policy.version, version(fields, "version"));
  KIV_ASSIGN_OR_RETURN(std::string modality, fields.text("modality"));
  auto modality_value = policy::modality_from_name(modality);
  if (!modality_value)
    return std::unexpected(fields.not_a("modality", "Obligation, Prohibition or Permission"));
  policy.modality = *modality_value;
  KIV_ASSIGN_OR_RETURN(std::string kind, fields.text("kind"));
  auto kind_value = policy::policy_kind_from_name(kind);
  if (!kind_value) return std::unexpected(fields.not_a("kind", "Constraint, Derivation or Obligation"));
  policy.kind = *kind_value;
  KIV_ASSIGN_OR_RETURN(policy.priority, fields.int32("priority"));
  KIV_ASSIGN_OR_RETURN(policy.rationale, fields.optional_text("rationale"));
  // Tags may be absent, which reads as an empty list.
  KIV_ASSIGN_OR_RETURN(policy.tags, fields.texts("tags"));
  return policy;
}

template <>
RecordRead<graph::Metric> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  const Json* expression_value = fields.find("expression");
  if (expression_value == nullptr) return std::unexpected(fields.missing("expression"));
  KIV_ASSIGN_OR_RETURN(policy::Expression expression, expression_from_record(*expression_value, place));
  graph::Metric metric =
      graph::Metric::make(std::move(head.name), std::move(head.namespace_name), std::move(expression));
  metric.id = head.id;
  KIV_ASSIGN_OR_RETURN(metric.refresh_interval, optional_duration(fields, "refresh_interval"));
  KIV_ASSIGN_OR_RETURN(metric.unit, fields.optional_text("unit"));
  KIV_ASSIGN_OR_RETURN(metric.threshold, fields.optional_decimal("threshold"));
  KIV_ASSIGN_OR_RETURN(std::optional<std::string> severity, fields.optional_text("severity"));
  if (severity) {
    // The severity name is matched against `kMetricSeverityNames` by position, so that array's
    // order decides which enum value a name gives.
    metric.severity = enum_from_name<graph::MetricSeverity>(graph::kMetricSeverityNames, *severity);
    if (!metric.severity)
      return std::unexpected(fields.not_a("severity", "Info, Warning, Error or Critical"));
  }
  KIV_ASSIGN_OR_RETURN(metric.target, fields.optional_decimal("target"));
  KIV_ASSIGN_OR_RETURN(metric.window, optional_duration(fields, "window"));
  return metric;
}

template <>
RecordRead<graph::Mapping> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  KIV_ASSIGN_OR_RETURN(graph::TargetFormat format, target_format(fields));
  KIV_ASSIGN_OR_RETURN(const Json::array_t* rule_values, array_member(fields, "rules"));
  std::vector<graph::MappingRule> rules;
  rules.reserve(rule_values->size());
  for (size_t index = 0; index < rule_values->size(); ++index) {
    KIV_ASSIGN_OR_RETURN(RecordFields rule_fields,
                         object_fields((*rule_values)[index], element_place(fields, "rules", index)));
    graph::MappingRule rule;
    KIV_ASSIGN_OR_RETURN(rule.primitive_type, rule_fields.text("primitive_type"));
    KIV_ASSIGN_OR_RETURN(rule.primitive_name, rule_fields.text("primitive_name"));
    KIV_ASSIGN_OR_RETURN(rule.target_type, rule_fields.text("target_type"));
    KIV_ASSIGN_OR_RETURN(rule.fields, rule_fields.members("fields"));
    rules.push_back(std::move(rule));
  }
  graph::Mapping mapping =
      graph::Mapping::make(std::move(head.name), std::move(head.namespace_name), format, std::move(rules));
  mapping.id = head.id;
  return mapping;
}

template <>
RecordRead<graph::Projection> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  KIV_ASSIGN_OR_RETURN(Named head, named(fields));
  KIV_ASSIGN_OR_RETURN(graph::TargetFormat format, target_format(fields));
  KIV_ASSIGN_OR_RETURN(const Json::array_t* override_values, array_member(fields, "overrides"));
  std::vector<graph::ProjectionOverride> overrides;
  overrides.reserve(override_values->size());
  for (size_t index = 0; index < override_values->size(); ++index) {
    KIV_ASSIGN_OR_RETURN(RecordFields entry_fields,
                         object_fields((*override_values)[index], element_place(fields, "overrides", index)));
    graph::ProjectionOverride entry;
    KIV_ASSIGN_OR_RETURN(entry.primitive_type, entry_fields.text("primitive_type"));
    KIV_ASSIGN_OR_RETURN(entry.primitive_name, entry_fields.text("primitive_name"));
    KIV_ASSIGN_OR_RETURN(entry.fields, entry_fields.members("fields"));
    overrides.push_back(std::move(entry));
  }
  graph::Projection projection = graph::Projection::make(std::move(head.name), std::move(head.namespace_name),
                                                         format, std::move(overrides));
  projection.id = head.id;
  return projection;
}

template <>
RecordRead<graph::ConceptChange> from_record(const Json& value, std::string_view place) {
  KIV_ASSIGN_OR_RETURN(RecordFields fields, object_fields(value, place));
  graph::ConceptChange change;
  KIV_ASSIGN_OR_RETURN(change.id, fields.id("id"));
  KIV_ASSIGN_OR_RETURN(change.name, fields.text("name"));
  KIV_ASSIGN_OR_RETURN(change.from_version, fields.text("from_version"));
  KIV_ASSIGN_OR_RETURN(change.to_version, fields.text("to_version"));
  KIV_ASSIGN_OR_RETURN(change.migration_policy, fields.text("migration_policy"));
  // `breaking_change` must be a JSON boolean; 0, 1 or "true" fail.
  KIV_ASSIGN_OR_RETURN(change.breaking_change, fields.boolean("breaking_change"));
  return change;
}

}  // namespace kiv::interchange
