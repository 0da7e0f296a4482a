// Instances, concept changes and policies.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "parser/builder/annotation_values.h"
#include "parser/builder/declarations.h"
#include "parser/builder/expressions.h"
#include "parser/builder/keywords.h"
#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"
#include "util/echo.h"
#include "util/unicode.h"

namespace kiv::parser::builder {
namespace {

// Policy kind words, matched after find_keyword lower-cases the token text.
constexpr std::array<KeywordValue<policy::PolicyKind>, 3> kPolicyKinds = {{
    {"constraint", policy::PolicyKind::Constraint},
    {"derivation", policy::PolicyKind::Derivation},
    {"obligation", policy::PolicyKind::Obligation},
}};

// "obligation" is in both tables. The child's rule (policy_kind or policy_modality) decides which
// table reads it.
constexpr std::array<KeywordValue<policy::Modality>, 3> kModalities = {{
    {"obligation", policy::Modality::Obligation},
    {"prohibition", policy::Modality::Prohibition},
    {"permission", policy::Modality::Permission},
}};

// The children must be an identifier and then an expression.
Built<void> add_instance_field(ParseNode field, const BuildContext& context, ast::FieldMap& fields) {
  ChildCursor children(field);
  std::optional<ParseNode> name = children.take(Rule::identifier);
  if (!name) return grammar_error("Expected field name");
  std::optional<ParseNode> value = children.take(Rule::expression);
  if (!value) return grammar_error("Expected field value");
  // The duplicate check runs before the value is built, so a repeated name is reported even when
  // its expression is also invalid.
  if (fields.contains(name->text())) {
    const LineColumn at = context.position(field);
    return grammar_error(fmt::format("Duplicate field name '{}' at line {}, column {}",
                                     util::echo(name->text()), at.line, at.column));
  }
  KIV_ASSIGN_OR_RETURN(policy::Expression expression, build_expression(*value));
  // Reached only when the name is new, so each key is inserted at most once.
  fields.emplace(std::string(name->text()), std::move(expression));
  return {};
}

// The value of a concept-change annotation goes to the field its word names.
Built<void> apply_concept_change_annotation(ParseNode annotation, std::optional<std::string>& from_version,
                                            std::optional<std::string>& to_version,
                                            std::optional<std::string>& migration_policy,
                                            bool& breaking_change) {
  // Both children are taken before either is checked. The word is the first child and the value
  // the second, whatever their rules.
  ChildCursor children(annotation);
  std::optional<ParseNode> word = children.take();
  std::optional<ParseNode> value = children.take();
  if (!word) return grammar_error("Empty annotation");
  if (!value) return grammar_error("Expected annotation value");
  switch (word->rule()) {
    case Rule::cc_from_version:
      // The value node's text is stored as written, with no literal decoding; the same holds for
      // the next two cases.
      from_version = std::string(value->text());
      return {};
    case Rule::cc_to_version:
      to_version = std::string(value->text());
      return {};
    case Rule::cc_migration_policy:
      migration_policy = std::string(value->text());
      return {};
    case Rule::cc_breaking_change:
      // Only the exact lower-case word counts here, unlike booleans elsewhere.
      breaking_change = value->text() == "true";
      return {};
    default:
      // Reached when the first child's rule is none of the four concept-change words.
      return grammar_error("Expected annotation name");
  }
}

// The value child may be of any rule; each annotation word checks it its own way.
Built<void> apply_policy_annotation(ParseNode annotation, ast::PolicyMetadata& metadata) {
  ChildCursor children(annotation);
  std::optional<ParseNode> name = children.take(Rule::policy_annotation_name);
  if (!name) return grammar_error("Expected annotation name");
  std::optional<ParseNode> value = children.take();
  if (!value) return grammar_error("Expected annotation value");
  // The name is matched case-insensitively, so "Rationale" and "TAGS" are accepted.
  const std::string word = util::ascii_lower(name->text());
  if (word == "rationale") {
    // An array is not a string literal, and fails as one.
    KIV_ASSIGN_OR_RETURN(metadata.rationale, decode_string_literal(value->text()));
    return {};
  }
  // Tags are appended, not assigned. Repeated tag annotations accumulate: `tags "a"` then `tags
  // ["b","c"]` yields a, b, c.
  if (word == "tags") {
    if (value->rule() == Rule::string_array) {
      KIV_ASSIGN_OR_RETURN(std::vector<std::string> tags, decode_string_array(*value));
      for (std::string& tag : tags) metadata.tags.push_back(std::move(tag));
    } else {
      KIV_ASSIGN_OR_RETURN(std::string tag, decode_string_literal(value->text()));
      metadata.tags.push_back(std::move(tag));
    }
    return {};
  }
  // The message echoes the name as written, before lower-casing.
  return grammar_error(fmt::format("Unknown policy annotation: {}", util::echo(name->text())));
}

}  // namespace

Built<ast::Instance> build_instance(ParseNode declaration, const BuildContext& context) {
  // Children are read in order: identifier name, entity-type string literal, optional body.
  ChildCursor children(declaration);
  ast::Instance instance;
  std::optional<ParseNode> name = children.take(Rule::identifier);
  if (!name) return grammar_error("Expected instance name");
  instance.name = std::string(name->text());
  // The name is the raw identifier text; only the entity type is decoded.
  instance.name_span = span_of(*name);
  std::optional<ParseNode> entity_type = children.take(Rule::string_literal);
  if (!entity_type) return grammar_error("Expected entity type");
  // The span is recorded before decoding, so it is set even when decoding fails.
  instance.entity_type_span = span_of(*entity_type);
  KIV_ASSIGN_OR_RETURN(instance.entity_type, decode_string_literal(entity_type->text()));
  // With no body, the instance has no fields.
  if (std::optional<ParseNode> body = children.take(Rule::instance_body)) {
    // Each body child is treated as a field. The first duplicate or bad field fails the whole
    // instance.
    for (ParseNode field : body->children()) {
      KIV_RETURN_IF_ERROR(add_instance_field(field, context, instance.fields));
    }
  }
  return instance;
}

Built<ast::ConceptChange> build_concept_change(ParseNode declaration) {
  ChildCursor children(declaration);
  std::optional<ParseNode> name = children.take(Rule::name);
  if (!name) return grammar_error("Expected concept change name");
  ast::ConceptChange change;
  // Unlike an instance, a concept change's name is a `name` node, so it may be a plain or a
  // multiline string.
  KIV_ASSIGN_OR_RETURN(change.name, decode_name(*name));
  change.name_span = span_of(*name);
  std::optional<std::string> from_version;
  std::optional<std::string> to_version;
  std::optional<std::string> migration_policy;
  // Annotations may come in any order, and a repeated one overwrites. breaking_change is written
  // straight into `change`; without that annotation it keeps its initial value.
  while (std::optional<ParseNode> annotation = children.take(Rule::concept_change_annotation)) {
    KIV_RETURN_IF_ERROR(apply_concept_change_annotation(*annotation, from_version, to_version,
                                                        migration_policy, change.breaking_change));
  }
  // The three required values are checked only after all annotations are read, in this order. If
  // all are absent, only the from-version is reported.
  if (!from_version) return grammar_error("Missing cc_from_version annotation");
  if (!to_version) return grammar_error("Missing cc_to_version annotation");
  if (!migration_policy) return grammar_error("Missing cc_migration_policy annotation");
  change.from_version = std::move(*from_version);
  change.to_version = std::move(*to_version);
  change.migration_policy = std::move(*migration_policy);
  return change;
}

Built<ast::Policy> build_policy(ParseNode declaration) {
  // Parts are looked for in this order: identifier, kind, modality, priority number, annotations,
  // version, then the required expression.
  ChildCursor children(declaration);
  std::optional<ParseNode> name = children.take(Rule::identifier);
  if (!name) return grammar_error("Expected policy name");
  ast::PolicyMetadata metadata;
  if (std::optional<ParseNode> kind = children.take(Rule::policy_kind)) {
    // The kind token is matched case-insensitively against kPolicyKinds.
    metadata.kind = find_keyword(kPolicyKinds, kind->text());
    if (!metadata.kind)
      return grammar_error(fmt::format("Unknown policy kind: {}", util::echo(kind->text())));
  }
  if (std::optional<ParseNode> modality = children.take(Rule::policy_modality)) {
    metadata.modality = find_keyword(kModalities, modality->text());
    if (!metadata.modality)
      return grammar_error(fmt::format("Unknown policy modality: {}", util::echo(modality->text())));
  }
  if (std::optional<ParseNode> priority = children.take(Rule::number)) {
    // The priority is a signed 32-bit integer: "+7" and "-3" are accepted, while "2147483648"
    // overflows and fails with "Invalid number".
    KIV_ASSIGN_OR_RETURN(metadata.priority, parse_priority(priority->text()));
  }
  while (std::optional<ParseNode> annotation = children.take(Rule::policy_annotation)) {
    // Annotations accumulate into the same metadata, and the first failure aborts the policy.
    KIV_RETURN_IF_ERROR(apply_policy_annotation(*annotation, metadata));
  }
  std::optional<std::string> version;
  // The version is kept as its raw token text.
  if (std::optional<ParseNode> version_node = children.take(Rule::version))
    version = std::string(version_node->text());
  std::optional<ParseNode> body = children.take(Rule::expression);
  if (!body) return grammar_error("Policy missing expression");
  KIV_ASSIGN_OR_RETURN(policy::Expression expression, build_expression(*body));
  // The policy name is the identifier text as written, and the span is the name node's.
  return ast::Policy{std::string(name->text()), std::move(version), std::move(metadata),
                     std::move(expression), span_of(*name)};
}

}  // namespace kiv::parser::builder
