// Structural declarations: dimensions, units, entities, resources, flows, patterns, roles
// and relations, with the annotations of entities, resources and flows.
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parser/builder/annotation_values.h"
#include "parser/builder/declarations.h"
#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"
#include "util/echo.h"

namespace kiv::parser::builder {
namespace {

// The next child, which must be of `rule`, decoded as text; `missing` names it otherwise.
// `span`, when given, receives the bytes of the child.
Built<std::string> take_text(ChildCursor& children, Rule rule, const char* missing,
                             ast::ByteSpan* span = nullptr) {
  // The child must be of the given rule, or the `missing` message is returned.
  std::optional<ParseNode> node = children.take(rule);
  if (!node) return grammar_error(missing);
  // The span is written before decoding, so it is set even when decoding then fails.
  if (span != nullptr) *span = span_of(*node);
  // decode_text picks the decoder from the node's rule. A `name` child is unwrapped to its
  // literal; a string_literal is decoded by the JSON rules.
  return decode_text(*node);
}

// The identifier after an `in` keyword, if the declaration has one.
std::optional<std::string> take_domain(ChildCursor& children) {
  // With no `in` keyword nothing is taken.
  if (!children.take(Rule::in_keyword)) return std::nullopt;
  std::optional<ParseNode> domain = children.take(Rule::identifier);
  // An `in` with no identifier after it also yields no domain, not an error.
  if (!domain) return std::nullopt;
  return std::string(domain->text());
}

// `@replaces <name> [v <version>]` and `@changes [...]`; false when the annotation is of
// neither form (a flow's own annotation).
Built<bool> add_replaces_or_changes(ParseNode annotation, ast::AnnotationMap& annotations) {
  // The cursor is local, so the caller's own cursor is not moved. The first child decides the
  // form.
  ChildCursor children(annotation);
  if (children.take(Rule::ea_replaces)) {
    std::optional<ParseNode> name = children.take(Rule::name);
    if (!name) return grammar_error("Expected name in replaces");
    KIV_ASSIGN_OR_RETURN(std::string replaced, decode_name(*name));
    if (std::optional<ParseNode> version = children.take(Rule::version)) {
      // A version is appended after " v": name "Old" with version "2" gives "Old v2". The version
      // is its raw token text.
      replaced += " v";
      replaced += version->text();
    }
    // Stored as a JSON string under the key "replaces".
    graph::set_attribute(annotations, "replaces", util::Json(std::move(replaced)));
    return true;
  }
  if (children.take(Rule::ea_changes)) {
    std::optional<ParseNode> array = children.take(Rule::string_array);
    if (!array) return grammar_error("Expected string array in changes");
    // The string array is converted as a whole into one JSON value stored under "changes".
    KIV_ASSIGN_OR_RETURN(util::Json changes, annotation_value_to_json(*array));
    graph::set_attribute(annotations, "changes", std::move(changes));
    return true;
  }
  // Returning false lets a flow try its key/value form. For entities and resources it becomes an
  // error.
  return false;
}

Built<void> add_entity_annotation(ParseNode annotation, ast::AnnotationMap& annotations) {
  // Entities and resources accept only the replaces and changes forms; any other annotation gives
  // "Empty annotation".
  KIV_ASSIGN_OR_RETURN(bool added, add_replaces_or_changes(annotation, annotations));
  if (!added) return grammar_error("Empty annotation");
  return {};
}

Built<void> add_flow_annotation(ParseNode annotation, ast::AnnotationMap& annotations) {
  KIV_ASSIGN_OR_RETURN(bool added, add_replaces_or_changes(annotation, annotations));
  if (added) return {};
  // A fresh cursor starts again at the annotation's first child, since add_replaces_or_changes
  // read from a cursor of its own.
  ChildCursor children(annotation);
  // The key/value form is an identifier key, then a value of any rule converted to JSON.
  std::optional<ParseNode> key = children.take(Rule::identifier);
  if (!key)
    return grammar_error(fmt::format("Unexpected flow annotation: {}", util::echo(annotation.text())));
  std::optional<ParseNode> value = children.take();
  if (!value) return grammar_error("Expected annotation value");
  KIV_ASSIGN_OR_RETURN(util::Json converted, annotation_value_to_json(*value));
  // The key is the identifier's raw text.
  graph::set_attribute(annotations, std::string(key->text()), std::move(converted));
  return {};
}

}  // namespace

Built<ast::Dimension> build_dimension(ParseNode declaration) {
  // A dimension is one string literal, decoded; its span is the name's.
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(std::string name,
                       take_text(children, Rule::string_literal, "Expected dimension name", &name_span));
  return ast::Dimension{std::move(name), name_span};
}

Built<ast::UnitDeclaration> build_unit(ParseNode declaration) {
  // The order is symbol, dimension name, numeric factor, base unit; only the symbol's span is
  // kept.
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(std::string symbol,
                       take_text(children, Rule::string_literal, "Expected unit symbol", &name_span));
  KIV_ASSIGN_OR_RETURN(std::string dimension,
                       take_text(children, Rule::string_literal, "Expected dimension name"));
  std::optional<ParseNode> factor_node = children.take(Rule::number);
  if (!factor_node) return grammar_error("Expected factor");
  // The factor stays an exact decimal. Bad text fails with InvalidQuantity "Invalid decimal".
  KIV_ASSIGN_OR_RETURN(util::Decimal factor, parse_decimal(factor_node->text()));
  KIV_ASSIGN_OR_RETURN(std::string base_unit,
                       take_text(children, Rule::string_literal, "Expected base unit"));
  return ast::UnitDeclaration{std::move(symbol), std::move(dimension), factor, std::move(base_unit), name_span};
}

Built<ast::Entity> build_entity(ParseNode declaration) {
  // The order is name, optional version, annotations, optional `in` domain.
  ChildCursor children(declaration);
  ast::Entity entity;
  KIV_ASSIGN_OR_RETURN(entity.name, take_text(children, Rule::name, "Expected entity name", &entity.name_span));
  if (std::optional<ParseNode> version = children.take(Rule::version))
    entity.version = std::string(version->text());
  while (std::optional<ParseNode> annotation = children.take(Rule::entity_annotation)) {
    KIV_RETURN_IF_ERROR(add_entity_annotation(*annotation, entity.annotations));
  }
  // The domain is read last, after the annotation loop has stopped at the first non-annotation
  // child.
  entity.domain = take_domain(children);
  return entity;
}

Built<ast::Resource> build_resource(ParseNode declaration) {
  // The order is name, annotations, an optional unit identifier, then an optional `in` domain.
  ChildCursor children(declaration);
  ast::Resource resource;
  KIV_ASSIGN_OR_RETURN(resource.name,
                       take_text(children, Rule::name, "Expected resource name", &resource.name_span));
  while (std::optional<ParseNode> annotation = children.take(Rule::resource_annotation)) {
    KIV_RETURN_IF_ERROR(add_entity_annotation(*annotation, resource.annotations));
  }
  // `U in D`, `in D` or `U`: an identifier before `in` is the unit, one after it the domain.
  if (std::optional<ParseNode> unit = children.take(Rule::identifier)) {
    // The unit is the raw identifier text; its span is kept separately.
    resource.unit_name = std::string(unit->text());
    resource.unit_span = span_of(*unit);
  }
  resource.domain = take_domain(children);
  return resource;
}

Built<ast::Flow> build_flow(ParseNode declaration) {
  // Annotations sit between the resource name and the from/to entities. All three names are
  // decoded string literals with their spans kept.
  ChildCursor children(declaration);
  ast::Flow flow;
  KIV_ASSIGN_OR_RETURN(flow.resource_name, take_text(children, Rule::string_literal, "Expected resource name",
                                                     &flow.resource_span));
  while (std::optional<ParseNode> annotation = children.take(Rule::flow_annotation)) {
    KIV_RETURN_IF_ERROR(add_flow_annotation(*annotation, flow.annotations));
  }
  KIV_ASSIGN_OR_RETURN(flow.from_entity,
                       take_text(children, Rule::string_literal, "Expected from entity", &flow.from_span));
  KIV_ASSIGN_OR_RETURN(flow.to_entity,
                       take_text(children, Rule::string_literal, "Expected to entity", &flow.to_span));
  // The quantity is optional and kept as an exact decimal. Without it, flow.quantity keeps its
  // initial value.
  if (std::optional<ParseNode> quantity = children.take(Rule::number)) {
    KIV_ASSIGN_OR_RETURN(flow.quantity, parse_decimal(quantity->text()));
  }
  return flow;
}

Built<ast::Pattern> build_pattern(ParseNode declaration) {
  // The regex is stored as decoded text; it is not compiled or checked here.
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(std::string name, take_text(children, Rule::name, "Expected pattern name", &name_span));
  KIV_ASSIGN_OR_RETURN(std::string regex,
                       take_text(children, Rule::string_literal, "Expected regex for pattern"));
  return ast::Pattern{std::move(name), std::move(regex), name_span};
}

Built<ast::Role> build_role(ParseNode declaration) {
  // A role is a name and an optional `in` domain.
  ChildCursor children(declaration);
  ast::ByteSpan name_span;
  KIV_ASSIGN_OR_RETURN(std::string name, take_text(children, Rule::name, "Expected role name", &name_span));
  std::optional<std::string> domain = take_domain(children);
  return ast::Role{std::move(name), std::move(domain), name_span};
}

Built<ast::Relation> build_relation(ParseNode declaration) {
  // The order is name, subject role, predicate, object role, and an optional fifth string literal
  // for the via flow. Every part but the predicate keeps its span.
  ChildCursor children(declaration);
  ast::Relation relation;
  KIV_ASSIGN_OR_RETURN(relation.name,
                       take_text(children, Rule::name, "Expected relation name", &relation.name_span));
  KIV_ASSIGN_OR_RETURN(relation.subject_role, take_text(children, Rule::string_literal,
                                                        "Expected subject role in relation", &relation.subject_span));
  KIV_ASSIGN_OR_RETURN(relation.predicate,
                       take_text(children, Rule::string_literal, "Expected predicate in relation"));
  KIV_ASSIGN_OR_RETURN(relation.object_role, take_text(children, Rule::string_literal,
                                                       "Expected object role in relation", &relation.object_span));
  // The via literal's span is recorded before decoding, as in take_text.
  if (std::optional<ParseNode> via = children.take(Rule::string_literal)) {
    relation.via_span = span_of(*via);
    KIV_ASSIGN_OR_RETURN(relation.via_flow, decode_string_literal(via->text()));
  }
  return relation;
}

}  // namespace kiv::parser::builder
