// Field-by-field binary forms of records, in the order their structs declare the fields.
#include "serialization/record_codec.h"

#include "serialization/value_codec.h"

namespace kiv::serialization {
namespace {

using graph::AttributeMap;

// Attribute maps: a count, then each key and value, keys in the map's (ascending) order.
void write_attributes(ByteWriter& out, const AttributeMap& attributes) {
  // Iterating the map gives keys in ascending order, so two equal maps produce identical bytes.
  out.varint(attributes.size());
  for (const auto& [key, value] : attributes) {
    out.text(key);
    write_json(out, value);
  }
}

AttributeMap read_attributes(ByteReader& in) {
  AttributeMap attributes;
  // Each entry is counted as at least 2 bytes when bounding the count against the data left.
  const size_t count = in.count(2);
  for (size_t i = 0; i < count && in.ok(); ++i) {
    std::string key = in.text();
    util::Json value = read_json(in);
    // try_emplace leaves the first value in place on a repeated key; the reader is then failed, so
    // the map is never returned as a result.
    if (!attributes.try_emplace(std::move(key), std::move(value)).second)
      in.fail("an attribute is given twice");
  }
  return attributes;
}

void write_texts(ByteWriter& out, const std::vector<std::string>& texts) {
  out.varint(texts.size());
  for (const std::string& text : texts) out.text(text);
}

std::vector<std::string> read_texts(ByteReader& in) {
  // The vector is sized from a count bounded at one byte per text, then every slot is filled in
  // stream order.
  std::vector<std::string> texts(in.count(1));
  for (std::string& text : texts) text = in.text();
  return texts;
}

// These are the limits handed to read_enum for each enum read below. Each must be kept in step
// with the values its enum has.
constexpr size_t kTargetFormats = 4;
constexpr size_t kSeverities = 3;
constexpr size_t kMetricSeverities = 4;
constexpr size_t kModalities = 3;
constexpr size_t kPolicyKinds = 3;

}  // namespace

// The field order is id, name, namespace, optional version, optional replaces, changes,
// attributes. read must consume them in exactly this order.
void Codec<graph::Entity>::write(ByteWriter& out, const graph::Entity& entity) {
  write_id(out, entity.id);
  out.text(entity.name);
  out.text(entity.namespace_name);
  write_optional(out, entity.version, write_version);
  write_optional(out, entity.replaces, write_text);
  write_texts(out, entity.changes);
  write_attributes(out, entity.attributes);
}

// Fields are read in the order write emits them; a mismatch in one position shifts every later
// field.
graph::Entity Codec<graph::Entity>::read(ByteReader& in) {
  graph::Entity entity;
  entity.id = read_id(in);
  entity.name = in.text();
  entity.namespace_name = in.text();
  entity.version = read_optional(in, read_version);
  entity.replaces = read_optional(in, read_text);
  entity.changes = read_texts(in);
  entity.attributes = read_attributes(in);
  return entity;
}

void Codec<graph::Role>::write(ByteWriter& out, const graph::Role& role) {
  write_id(out, role.id);
  out.text(role.name);
  out.text(role.namespace_name);
  write_attributes(out, role.attributes);
}

graph::Role Codec<graph::Role>::read(ByteReader& in) {
  graph::Role role;
  role.id = read_id(in);
  role.name = in.text();
  role.namespace_name = in.text();
  role.attributes = read_attributes(in);
  return role;
}

// The unit sits between name and namespace in both write and read.
void Codec<graph::Resource>::write(ByteWriter& out, const graph::Resource& resource) {
  write_id(out, resource.id);
  out.text(resource.name);
  write_unit(out, resource.unit);
  out.text(resource.namespace_name);
  write_attributes(out, resource.attributes);
}

graph::Resource Codec<graph::Resource>::read(ByteReader& in) {
  graph::Resource resource;
  resource.id = read_id(in);
  resource.name = in.text();
  resource.unit = read_unit(in);
  resource.namespace_name = in.text();
  resource.attributes = read_attributes(in);
  return resource;
}

// The resource and both endpoints travel as ids only. The graph's add_flow, not this codec, checks
// that they exist.
void Codec<graph::Flow>::write(ByteWriter& out, const graph::Flow& flow) {
  write_id(out, flow.id);
  write_id(out, flow.resource_id);
  write_id(out, flow.from_id);
  write_id(out, flow.to_id);
  write_decimal(out, flow.quantity);
  out.text(flow.namespace_name);
  write_attributes(out, flow.attributes);
}

graph::Flow Codec<graph::Flow>::read(ByteReader& in) {
  graph::Flow flow;
  flow.id = read_id(in);
  flow.resource_id = read_id(in);
  flow.from_id = read_id(in);
  flow.to_id = read_id(in);
  flow.quantity = read_decimal(in);
  flow.namespace_name = in.text();
  flow.attributes = read_attributes(in);
  return flow;
}

void Codec<graph::ResourceInstance>::write(ByteWriter& out, const graph::ResourceInstance& instance) {
  write_id(out, instance.id);
  write_id(out, instance.resource_id);
  write_id(out, instance.entity_id);
  out.text(instance.namespace_name);
  write_attributes(out, instance.attributes);
}

graph::ResourceInstance Codec<graph::ResourceInstance>::read(ByteReader& in) {
  graph::ResourceInstance instance;
  instance.id = read_id(in);
  instance.resource_id = read_id(in);
  instance.entity_id = read_id(in);
  instance.namespace_name = in.text();
  instance.attributes = read_attributes(in);
  return instance;
}

void Codec<graph::Instance>::write(ByteWriter& out, const graph::Instance& instance) {
  write_id(out, instance.id);
  out.text(instance.name);
  out.text(instance.entity_type);
  out.text(instance.namespace_name);
  write_attributes(out, instance.fields);
}

graph::Instance Codec<graph::Instance>::read(ByteReader& in) {
  graph::Instance instance;
  instance.id = read_id(in);
  instance.name = in.text();
  instance.entity_type = in.text();
  instance.namespace_name = in.text();
  instance.fields = read_attributes(in);
  return instance;
}

void Codec<graph::Relation>::write(ByteWriter& out, const graph::Relation& relation) {
  write_id(out, relation.id);
  out.text(relation.name);
  out.text(relation.namespace_name);
  write_id(out, relation.subject_role_id);
  out.text(relation.predicate);
  write_id(out, relation.object_role_id);
  // via_flow_id is optional and carries its own presence marker through write_optional.
  write_optional(out, relation.via_flow_id, write_id);
}

graph::Relation Codec<graph::Relation>::read(ByteReader& in) {
  graph::Relation relation;
  relation.id = read_id(in);
  relation.name = in.text();
  relation.namespace_name = in.text();
  relation.subject_role_id = read_id(in);
  relation.predicate = in.text();
  relation.object_role_id = read_id(in);
  relation.via_flow_id = read_optional(in, read_id);
  return relation;
}

void Codec<graph::Mapping>::write(ByteWriter& out, const graph::Mapping& mapping) {
  write_id(out, mapping.id);
  out.text(mapping.name);
  out.text(mapping.namespace_name);
  // The target format's stored value is checked on read against kTargetFormats.
  write_enum(out, mapping.target_format);
  // Each rule travels as three texts followed by its field map.
  out.varint(mapping.rules.size());
  for (const graph::MappingRule& rule : mapping.rules) {
    out.text(rule.primitive_type);
    out.text(rule.primitive_name);
    out.text(rule.target_type);
    write_attributes(out, rule.fields);
  }
}

graph::Mapping Codec<graph::Mapping>::read(ByteReader& in) {
  graph::Mapping mapping;
  mapping.id = read_id(in);
  mapping.name = in.text();
  mapping.namespace_name = in.text();
  mapping.target_format = read_enum<graph::TargetFormat>(in, kTargetFormats);
  // Each rule is counted as at least 4 bytes (three texts and a map count) when bounding the
  // count. The rules are then filled in place.
  mapping.rules.resize(in.count(4));
  for (graph::MappingRule& rule : mapping.rules) {
    rule.primitive_type = in.text();
    rule.primitive_name = in.text();
    rule.target_type = in.text();
    rule.fields = read_attributes(in);
  }
  return mapping;
}

void Codec<graph::Projection>::write(ByteWriter& out, const graph::Projection& projection) {
  write_id(out, projection.id);
  out.text(projection.name);
  out.text(projection.namespace_name);
  write_enum(out, projection.target_format);
  out.varint(projection.overrides.size());
  for (const graph::ProjectionOverride& entry : projection.overrides) {
    out.text(entry.primitive_type);
    out.text(entry.primitive_name);
    write_attributes(out, entry.fields);
  }
}

graph::Projection Codec<graph::Projection>::read(ByteReader& in) {
  graph::Projection projection;
  projection.id = read_id(in);
  projection.name = in.text();
  projection.namespace_name = in.text();
  projection.target_format = read_enum<graph::TargetFormat>(in, kTargetFormats);
  // Each override is counted as at least 3 bytes (two texts and a map count).
  projection.overrides.resize(in.count(3));
  for (graph::ProjectionOverride& entry : projection.overrides) {
    entry.primitive_type = in.text();
    entry.primitive_name = in.text();
    entry.fields = read_attributes(in);
  }
  return projection;
}

// Unit and Dimension delegate to the value_codec helpers, so a standalone unit and one inside a
// resource or graph share one byte form.
void Codec<graph::Unit>::write(ByteWriter& out, const graph::Unit& unit) {
  write_unit(out, unit);
}
graph::Unit Codec<graph::Unit>::read(ByteReader& in) {
  return read_unit(in);
}

void Codec<graph::Dimension>::write(ByteWriter& out, const graph::Dimension& dimension) {
  write_dimension(out, dimension);
}
graph::Dimension Codec<graph::Dimension>::read(ByteReader& in) {
  return read_dimension(in);
}

void Codec<policy::Expression>::write(ByteWriter& out, const policy::Expression& expression) {
  write_expression(out, expression);
}
policy::Expression Codec<policy::Expression>::read(ByteReader& in) {
  return read_expression(in);
}

void Codec<policy::NormalizedExpression>::write(ByteWriter& out,
                                                const policy::NormalizedExpression& normalized) {
  // The hash travels as 8 fixed bytes. read stores it as given and does not recompute it from the
  // expression.
  write_expression(out, normalized.expression);
  out.fixed64(normalized.stable_hash);
}

policy::NormalizedExpression Codec<policy::NormalizedExpression>::read(ByteReader& in) {
  policy::Expression expression = read_expression(in);
  const uint64_t hash = in.fixed64();
  return policy::NormalizedExpression{std::move(expression), hash};
}

void Codec<policy::Violation>::write(ByteWriter& out, const policy::Violation& violation) {
  out.text(violation.name);
  out.text(violation.message);
  // The severity's stored value is checked on read against kSeverities.
  write_enum(out, violation.severity);
  write_json(out, violation.context);
}

policy::Violation Codec<policy::Violation>::read(ByteReader& in) {
  policy::Violation violation;
  violation.name = in.text();
  violation.message = in.text();
  violation.severity = read_enum<policy::Severity>(in, kSeverities);
  violation.context = read_json(in);
  return violation;
}

void Codec<policy::EvaluationResult>::write(ByteWriter& out, const policy::EvaluationResult& result) {
  // The plain flag comes first, then the optional tristate with its own presence marker.
  out.boolean(result.is_satisfied);
  write_optional(out, result.is_satisfied_tristate, [](ByteWriter& w, bool value) { w.boolean(value); });
  out.varint(result.violations.size());
  for (const policy::Violation& violation : result.violations)
    Codec<policy::Violation>::write(out, violation);
}

policy::EvaluationResult Codec<policy::EvaluationResult>::read(ByteReader& in) {
  policy::EvaluationResult result;
  result.is_satisfied = in.boolean();
  result.is_satisfied_tristate = read_optional(in, [](ByteReader& r) { return r.boolean(); });
  // Each violation is counted as at least 4 bytes (two texts, severity and context) when bounding
  // the count.
  result.violations.resize(in.count(4));
  for (policy::Violation& violation : result.violations) violation = Codec<policy::Violation>::read(in);
  return result;
}

void Codec<policy::WindowSpec>::write(ByteWriter& out, const policy::WindowSpec& window) {
  // The duration is written as an unsigned varint, followed by the unit text.
  out.varint(window.duration);
  out.text(window.unit);
}

policy::WindowSpec Codec<policy::WindowSpec>::read(ByteReader& in) {
  policy::WindowSpec window;
  window.duration = in.varint();
  window.unit = in.text();
  return window;
}

// ---- records that travel inside a graph ----

void write_pattern(ByteWriter& out, const graph::Pattern& pattern) {
  // Only the regex source travels. read_pattern compiles it again through Pattern::make.
  write_id(out, pattern.id);
  out.text(pattern.name);
  out.text(pattern.namespace_name);
  out.text(pattern.regex);
}

graph::Pattern read_pattern(ByteReader& in) {
  const graph::ConceptId id = read_id(in);
  std::string name = in.text();
  std::string namespace_name = in.text();
  std::string regex = in.text();
  // Compilation is skipped when an earlier field already failed the reader.
  if (!in.ok()) return {};
  // A regex that Pattern::make refuses fails the reader, so the payload is refused like a damaged
  // one.
  auto pattern = graph::Pattern::make(std::move(name), std::move(namespace_name), std::move(regex));
  if (!pattern) {
    in.fail("a pattern's regex does not compile");
    return {};
  }
  // The stored id replaces whatever id the pattern got from make.
  pattern->id = id;
  return std::move(*pattern);
}

void write_concept_change(ByteWriter& out, const graph::ConceptChange& change) {
  write_id(out, change.id);
  out.text(change.name);
  out.text(change.from_version);
  out.text(change.to_version);
  out.text(change.migration_policy);
  // The breaking flag is the last field and is read last.
  out.boolean(change.breaking_change);
}

graph::ConceptChange read_concept_change(ByteReader& in) {
  graph::ConceptChange change;
  change.id = read_id(in);
  change.name = in.text();
  change.from_version = in.text();
  change.to_version = in.text();
  change.migration_policy = in.text();
  change.breaking_change = in.boolean();
  return change;
}

void write_policy(ByteWriter& out, const policy::Policy& policy) {
  write_id(out, policy.id);
  out.text(policy.name);
  out.text(policy.namespace_name);
  write_version(out, policy.version);
  write_expression(out, policy.expression);
  write_enum(out, policy.modality);
  write_enum(out, policy.kind);
  // Priority is written as a signed varint; read refuses anything outside the int32 range.
  out.signed_varint(policy.priority);
  write_optional(out, policy.rationale, write_text);
  write_texts(out, policy.tags);
}

policy::Policy read_policy(ByteReader& in) {
  // The id and version precede the expression in the stream. They are read into locals first and
  // assigned after Policy::make builds the policy.
  const graph::ConceptId id = read_id(in);
  std::string name = in.text();
  std::string namespace_name = in.text();
  const graph::SemanticVersion version = read_version(in);
  policy::Policy policy =
      policy::Policy::make(std::move(name), std::move(namespace_name), read_expression(in));
  policy.id = id;
  policy.version = version;
  policy.modality = read_enum<policy::Modality>(in, kModalities);
  policy.kind = read_enum<policy::PolicyKind>(in, kPolicyKinds);
  const int64_t priority = in.signed_varint();
  // For example, 2147483648 fails the reader. The narrowed value is still stored, but the failed
  // reader means decode reports an error instead of this policy.
  if (priority < INT32_MIN || priority > INT32_MAX) in.fail("a priority is out of range");
  policy.priority = static_cast<int32_t>(priority);
  policy.rationale = read_optional(in, read_text);
  policy.tags = read_texts(in);
  return policy;
}

void write_metric(ByteWriter& out, const graph::Metric& metric) {
  write_id(out, metric.id);
  out.text(metric.name);
  out.text(metric.namespace_name);
  write_expression(out, metric.expression);
  // refresh_interval and window share write_duration; each optional carries its own presence
  // marker.
  write_optional(out, metric.refresh_interval, write_duration);
  write_optional(out, metric.unit, write_text);
  write_optional(out, metric.threshold, write_decimal);
  write_optional(out, metric.severity, write_enum<graph::MetricSeverity>);
  write_optional(out, metric.target, write_decimal);
  write_optional(out, metric.window, write_duration);
}

graph::Metric read_metric(ByteReader& in) {
  const graph::ConceptId id = read_id(in);
  std::string name = in.text();
  std::string namespace_name = in.text();
  // Only the expression is read inside the initializer. The empty optionals are filled below in
  // the order write emits them.
  graph::Metric metric{
      id, std::move(name), std::move(namespace_name), read_expression(in), {}, {}, {}, {}, {}, {}};
  metric.refresh_interval = read_optional(in, read_duration);
  metric.unit = read_optional(in, read_text);
  metric.threshold = read_optional(in, read_decimal);
  // The lambda adapts read_enum's two-argument form to the one-argument reader that read_optional
  // calls.
  metric.severity =
      read_optional(in, [](ByteReader& r) { return read_enum<graph::MetricSeverity>(r, kMetricSeverities); });
  metric.target = read_optional(in, read_decimal);
  metric.window = read_optional(in, read_duration);
  return metric;
}

}  // namespace kiv::serialization
