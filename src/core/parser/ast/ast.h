// The syntax tree: one value per source file with the file metadata, the imports and the
// declarations in source order, each declaration with the line and column where it begins.
//
// The tree keeps the source's structure without resolving names: texts are stored decoded
// (string escapes resolved, multi-line strings verbatim) and versions as written without
// their `v`. The builder (parser/builder) is its only producer; lowering, the formatter and
// the JSON form read it. Trees are move-only and immutable once built.
//
// Maps (annotations, instance fields, mapping fields) keep one value per key, a later entry
// replacing an earlier one; they iterate in ascending key order, which keeps every output
// made from them stable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graph/primitives/attributes.h"
#include "graph/primitives/mapping.h"
#include "graph/primitives/metric.h"
#include "graph/primitives/projection.h"
#include "graph/target_format.h"
#include "policy/expression.h"
#include "policy/policy.h"
#include "util/decimal.h"
#include "util/duration.h"

namespace kiv::parser::ast {

// Bytes [begin, end) of the source text: where a declaration, or a name in it, was
// written (a quoted name's span includes its quotes). Kept for diagnostics and editors;
// the JSON form does not show them.
struct ByteSpan {
  uint32_t begin = 0;
  uint32_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// Annotation words to JSON values: "replaces" holds a string ("Depot v0.9.0"), "changes"
// an array of strings, any other key (flows only) the annotation value.
using AnnotationMap = graph::AttributeMap;
using FieldMap = std::map<std::string, policy::Expression, std::less<>>;

struct ImportItem {
  std::string name;
  std::optional<std::string> alias;
  ByteSpan name_span;
  ByteSpan alias_span;  // empty without an alias
};

struct NamedImport {
  std::vector<ImportItem> items;  // in source order
};

struct WildcardImport {
  std::string alias;
};

using ImportSpecifier = std::variant<NamedImport, WildcardImport>;

struct ImportDecl {
  ImportSpecifier specifier;
  std::string from_module;
  ByteSpan span;         // the whole import
  ByteSpan module_span;  // the module's string
};

struct FileMetadata {
  std::optional<std::string> namespace_name;  // @namespace
  std::optional<std::string> version;         // @version, free text
  std::optional<std::string> owner;           // @owner
  std::optional<std::string> profile;         // @profile
  std::vector<ImportDecl> imports;            // in source order
};

struct Spanned;

struct Export {
  std::unique_ptr<Spanned> declaration;  // never null in a built tree
};

struct Entity {
  std::string name;
  std::optional<std::string> version;
  AnnotationMap annotations;
  std::optional<std::string> domain;
  ByteSpan name_span;
};

struct Resource {
  std::string name;
  AnnotationMap annotations;
  std::optional<std::string> unit_name;
  std::optional<std::string> domain;
  ByteSpan name_span;
  ByteSpan unit_span;  // empty without a unit
};

struct Flow {
  std::string resource_name;
  AnnotationMap annotations;
  std::string from_entity;
  std::string to_entity;
  std::optional<util::Decimal> quantity;
  ByteSpan resource_span;
  ByteSpan from_span;
  ByteSpan to_span;
};

struct Pattern {
  std::string name;
  std::string regex;
  ByteSpan name_span;
};

struct Role {
  std::string name;
  std::optional<std::string> domain;
  ByteSpan name_span;
};

struct Relation {
  std::string name;
  std::string subject_role;
  std::string predicate;
  std::string object_role;
  std::optional<std::string> via_flow;
  ByteSpan name_span;
  ByteSpan subject_span;
  ByteSpan object_span;
  ByteSpan via_span;  // empty without a via flow
};

struct Dimension {
  std::string name;
  ByteSpan name_span;
};

struct UnitDeclaration {
  std::string symbol;
  std::string dimension;
  util::Decimal factor;
  std::string base_unit;
  ByteSpan name_span;  // the symbol
};

struct PolicyMetadata {
  std::optional<policy::PolicyKind> kind;
  std::optional<policy::Modality> modality;
  std::optional<int32_t> priority;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;
};

struct Policy {
  std::string name;
  std::optional<std::string> version;
  PolicyMetadata metadata;
  policy::Expression expression;
  ByteSpan name_span;
};

struct Instance {
  std::string name;
  std::string entity_type;
  FieldMap fields;
  ByteSpan name_span;
  ByteSpan entity_type_span;
};

struct ConceptChange {
  std::string name;
  std::string from_version;
  std::string to_version;
  std::string migration_policy;
  bool breaking_change = false;
  ByteSpan name_span;
};

struct MetricMetadata {
  std::optional<util::Duration> refresh_interval;
  std::optional<std::string> unit;
  std::optional<util::Decimal> threshold;
  std::optional<graph::MetricSeverity> severity;
  std::optional<util::Decimal> target;
  std::optional<util::Duration> window;
};

struct Metric {
  std::string name;
  policy::Expression expression;
  MetricMetadata metadata;
  ByteSpan name_span;
};

struct MappingDecl {
  std::string name;
  graph::TargetFormat target = graph::TargetFormat::Calm;
  std::vector<graph::MappingRule> rules;
  ByteSpan name_span;
};

struct ProjectionDecl {
  std::string name;
  graph::TargetFormat target = graph::TargetFormat::Calm;
  std::vector<graph::ProjectionOverride> overrides;
  ByteSpan name_span;
};

// The declaration kinds, in their fixed order (the variant index is the kind's ordinal).
using AstNode =
    std::variant<Export, Entity, Resource, Flow, Pattern, Role, Relation, Dimension, UnitDeclaration, Policy,
                 Instance, ConceptChange, Metric, MappingDecl, ProjectionDecl>;

// A declaration and the position of its first character (for an exported declaration, of
// `export`), both counted from 1; the column counts characters, not bytes.
struct Spanned {
  AstNode node;
  uint32_t line = 0;
  uint32_t column = 0;
  ByteSpan span;  // the whole declaration
};

struct Ast {
  FileMetadata metadata;
  std::vector<Spanned> declarations;  // in source order
};

// The declaration an `Export` wraps, or the node itself.
inline const AstNode& unwrap_export(const AstNode& node) {
  const AstNode* current = &node;
  while (const Export* exported = std::get_if<Export>(current)) current = &exported->declaration->node;
  return *current;
}

}  // namespace kiv::parser::ast

namespace kiv::parser {
using ast::Ast;
}  // namespace kiv::parser
