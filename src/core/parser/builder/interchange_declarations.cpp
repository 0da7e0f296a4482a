// Mappings and projections toward other formats.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parser/builder/annotation_values.h"
#include "parser/builder/declarations.h"
#include "parser/builder/keywords.h"
#include "parser/builder/literals.h"
#include "util/echo.h"

namespace kiv::parser::builder {
namespace {

using graph::TargetFormat;

// Both `protobuf` and `proto` select Protobuf. Lookup goes through find_keyword, the same helper
// the comparison operators use.
constexpr std::array<KeywordValue<TargetFormat>, 5> kTargetFormats = {{
    {"calm", TargetFormat::Calm},
    {"kg", TargetFormat::Kg},
    {"sbvr", TargetFormat::Sbvr},
    {"protobuf", TargetFormat::Protobuf},
    {"proto", TargetFormat::Protobuf},
}};

// The name and target format that open both declarations.
Built<std::pair<std::string, TargetFormat>> take_name_and_target(ChildCursor& children,
                                                                 const char* missing_name,
                                                                 ast::ByteSpan& name_span) {
  // Opens both mapping and projection declarations.
  std::optional<ParseNode> name = children.take(Rule::string_literal);
  if (!name) return grammar_error(missing_name);
  // name_span is written as soon as the name node is found, before decoding or the format check
  // can fail.
  name_span = span_of(*name);
  KIV_ASSIGN_OR_RETURN(std::string decoded, decode_string_literal(name->text()));
  std::optional<ParseNode> target = children.take(Rule::target_format);
  if (!target) return grammar_error("Expected target format");
  std::optional<TargetFormat> format = find_keyword(kTargetFormats, target->text());
  // A format word not in kTargetFormats is a grammar error that echoes the text.
  if (!format) return grammar_error(fmt::format("Unknown target format: {}", util::echo(target->text())));
  return std::pair{std::move(decoded), *format};
}

// The primitive type (as written) and the decoded primitive name that open every rule.
Built<std::pair<std::string, std::string>> take_primitive(ChildCursor& children) {
  // The primitive type keeps its raw source text, while the name is a decoded string literal.
  std::optional<ParseNode> type = children.take(Rule::primitive_type);
  if (!type) return grammar_error("Expected primitive type");
  std::optional<ParseNode> name = children.take(Rule::string_literal);
  if (!name) return grammar_error("Expected primitive name");
  KIV_ASSIGN_OR_RETURN(std::string decoded, decode_string_literal(name->text()));
  return std::pair{std::string(type->text()), std::move(decoded)};
}

// Mapping field values may only be string, object or boolean literals, all converted by
// annotation_value_to_json. Any other rule is rejected.
Built<util::Json> mapping_field_value(ParseNode value) {
  switch (value.rule()) {
    case Rule::string_literal:
    case Rule::object_literal:
    case Rule::boolean:
      return annotation_value_to_json(value);
    default:
      return grammar_error("Unexpected mapping field value");
  }
}

// Children come in source/target pairs of string literals, so "a" "b" "c" "d" becomes
// {"a":"b","c":"d"}. A repeated source keeps the later target, because insert_or_assign replaces
// it. An odd child count fails.
Built<util::Json> property_mapping_to_json(ParseNode mapping) {
  util::Json::object_t pairs;
  ChildCursor children(mapping);
  while (std::optional<ParseNode> source = children.take()) {
    std::optional<ParseNode> target = children.take();
    if (!target) return grammar_error("Expected value in property mapping");
    KIV_ASSIGN_OR_RETURN(std::string source_text, decode_string_literal(source->text()));
    KIV_ASSIGN_OR_RETURN(std::string target_text, decode_string_literal(target->text()));
    pairs.insert_or_assign(std::move(source_text), util::Json(std::move(target_text)));
  }
  return util::Json(std::move(pairs));
}

// A projection value is either a single decoded string or a property mapping turned into a JSON
// object.
Built<util::Json> projection_field_value(ParseNode value) {
  switch (value.rule()) {
    case Rule::string_literal: {
      KIV_ASSIGN_OR_RETURN(std::string text, decode_string_literal(value.text()));
      return util::Json(std::move(text));
    }
    case Rule::property_mapping:
      return property_mapping_to_json(value);
    default:
      return grammar_error("Unexpected projection field value");
  }
}

// `key: value` entries of a target structure or a projection rule.
template <class ConvertValue>
Built<graph::AttributeMap> collect_fields(ChildCursor& children, ConvertValue convert) {
  // Consumes every remaining child of the cursor as a field, so the leading parts must already
  // have been taken. Each key is an identifier kept as raw text, and its value goes through
  // `convert`. The first failing field stops collection, and duplicate keys are handled by
  // graph::set_attribute.
  graph::AttributeMap fields;
  while (std::optional<ParseNode> field = children.take()) {
    ChildCursor parts(*field);
    std::optional<ParseNode> key = parts.take(Rule::identifier);
    if (!key) return grammar_error("Expected field key");
    std::optional<ParseNode> value = parts.take();
    if (!value) return grammar_error("Expected value in object literal");
    KIV_ASSIGN_OR_RETURN(util::Json converted, convert(*value));
    graph::set_attribute(fields, std::string(key->text()), std::move(converted));
  }
  return fields;
}

// A mapping rule is a primitive head followed by a target_structure. The first identifier of that
// structure names the target type, and its remaining children are the fields.
Built<graph::MappingRule> build_mapping_rule(ParseNode rule) {
  ChildCursor children(rule);
  KIV_ASSIGN_OR_RETURN(auto primitive, take_primitive(children));
  std::optional<ParseNode> structure = children.take(Rule::target_structure);
  if (!structure) return grammar_error("Expected target structure");
  ChildCursor structure_parts(*structure);
  std::optional<ParseNode> target_type = structure_parts.take(Rule::identifier);
  if (!target_type) return grammar_error("Expected target type");
  KIV_ASSIGN_OR_RETURN(graph::AttributeMap fields, collect_fields(structure_parts, mapping_field_value));
  return graph::MappingRule{std::move(primitive.first), std::move(primitive.second),
                            std::string(target_type->text()), std::move(fields)};
}

// A projection rule has no target structure: its fields follow the primitive head directly in the
// same cursor.
Built<graph::ProjectionOverride> build_projection_rule(ParseNode rule) {
  ChildCursor children(rule);
  KIV_ASSIGN_OR_RETURN(auto primitive, take_primitive(children));
  KIV_ASSIGN_OR_RETURN(graph::AttributeMap fields, collect_fields(children, projection_field_value));
  return graph::ProjectionOverride{std::move(primitive.first), std::move(primitive.second),
                                   std::move(fields)};
}

}  // namespace

Built<ast::MappingDecl> build_mapping(ParseNode declaration) {
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(auto head, take_name_and_target(children, "Expected mapping name", name_span));
  // rules starts empty and is filled below. name_span has already been set by
  // take_name_and_target.
  ast::MappingDecl mapping{std::move(head.first), head.second, {}, name_span};
  // Rules are appended in source order, and the first rule that fails to build fails the whole
  // declaration.
  while (std::optional<ParseNode> rule = children.take(Rule::mapping_rule)) {
    KIV_ASSIGN_OR_RETURN(graph::MappingRule built, build_mapping_rule(*rule));
    mapping.rules.push_back(std::move(built));
  }
  return mapping;
}

// Follows build_mapping, but collects projection overrides instead of mapping rules.
Built<ast::ProjectionDecl> build_projection(ParseNode declaration) {
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(auto head, take_name_and_target(children, "Expected projection name", name_span));
  ast::ProjectionDecl projection{std::move(head.first), head.second, {}, name_span};
  while (std::optional<ParseNode> rule = children.take(Rule::projection_rule)) {
    KIV_ASSIGN_OR_RETURN(graph::ProjectionOverride built, build_projection_rule(*rule));
    projection.overrides.push_back(std::move(built));
  }
  return projection;
}

}  // namespace kiv::parser::builder
