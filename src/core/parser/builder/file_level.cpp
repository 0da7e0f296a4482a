// The file level of the builder: the header (file annotations and imports), the walk over
// the declarations with their positions, exports, and the dispatch to each declaration kind.
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "parser/builder/builder.h"
#include "parser/builder/declarations.h"
#include "parser/builder/expressions.h"
#include "parser/builder/literals.h"
#include "util/cancellation.h"
#include "util/echo.h"
#include "util/unicode.h"

namespace kiv::parser {
namespace builder {
namespace {

// Expects an annotation_name followed by a string_literal. The name is lower-cased, so `Version`
// and `version` pick the same field. A repeated annotation replaces the earlier value, because the
// decoded string is assigned through the pointer.
Built<void> apply_file_annotation(ParseNode annotation, ast::FileMetadata& metadata) {
  ChildCursor children(annotation);
  std::optional<ParseNode> name = children.take(Rule::annotation_name);
  if (!name) return grammar_error("Expected annotation name");
  std::optional<ParseNode> value = children.take(Rule::string_literal);
  if (!value) return grammar_error("Expected annotation value");
  const std::string word = util::ascii_lower(name->text());
  std::optional<std::string>* field = nullptr;
  if (word == "namespace") {
    field = &metadata.namespace_name;
  } else if (word == "version") {
    field = &metadata.version;
  } else if (word == "owner") {
    field = &metadata.owner;
  } else if (word == "profile") {
    field = &metadata.profile;
  } else {
    // An unknown annotation name fails the whole header instead of being skipped.
    return grammar_error(fmt::format("Unknown annotation: {}", util::echo(name->text())));
  }
  KIV_ASSIGN_OR_RETURN(*field, decode_string_literal(value->text()));
  return {};
}

// The specifier wraps either an import_wildcard, whose identifier child becomes the WildcardImport
// name, or an import_named list of items.
Built<ast::ImportSpecifier> build_import_specifier(ParseNode specifier) {
  std::optional<ParseNode> inner = specifier.first_child();
  if (!inner) return grammar_error("Invalid import specifier");
  if (inner->rule() == Rule::import_wildcard) {
    std::optional<ParseNode> alias = inner->first_child(Rule::identifier);
    if (!alias) return grammar_error("Expected alias for wildcard import");
    return ast::WildcardImport{std::string(alias->text())};
  }
  if (inner->rule() != Rule::import_named) {
    return grammar_error(fmt::format("Unexpected import specifier: {}", inner->rule_name()));
  }
  ast::NamedImport named;
  // Each item is a name, optionally followed by a second identifier as its alias. alias and
  // alias_span stay empty when there is none. Items keep source order, and duplicates are not
  // checked here.
  for (ParseNode item : inner->children()) {
    ChildCursor parts(item);
    std::optional<ParseNode> name = parts.take(Rule::identifier);
    if (!name) return grammar_error("Expected import item name");
    ast::ImportItem built{std::string(name->text()), std::nullopt, span_of(*name), {}};
    if (std::optional<ParseNode> alias = parts.take(Rule::identifier)) {
      built.alias = std::string(alias->text());
      built.alias_span = span_of(*alias);
    }
    named.items.push_back(std::move(built));
  }
  return named;
}

// Both the specifier and the source are checked for presence before either is built. A missing
// source is therefore reported even when the specifier is malformed.
Built<ast::ImportDecl> build_import(ParseNode import) {
  ChildCursor children(import);
  std::optional<ParseNode> specifier = children.take(Rule::import_specifier);
  if (!specifier) return grammar_error("Missing import specifier");
  std::optional<ParseNode> source = children.take(Rule::string_literal);
  if (!source) return grammar_error("Missing import source");
  KIV_ASSIGN_OR_RETURN(ast::ImportSpecifier built, build_import_specifier(*specifier));
  KIV_ASSIGN_OR_RETURN(std::string module, decode_string_literal(source->text()));
  // The span of the whole import and the span of its source literal are kept separately.
  return ast::ImportDecl{std::move(built), std::move(module), span_of(import), span_of(*source)};
}

// Header children are handled in source order, so imports are appended in that order. The first
// failing child stops the build.
Built<void> build_header(ParseNode header, ast::FileMetadata& metadata) {
  for (ParseNode child : header.children()) {
    if (child.rule() == Rule::annotation) {
      KIV_RETURN_IF_ERROR(apply_file_annotation(child, metadata));
    } else if (child.rule() == Rule::import_decl) {
      KIV_ASSIGN_OR_RETURN(ast::ImportDecl import, build_import(child));
      metadata.imports.push_back(std::move(import));
    } else {
      return grammar_error(fmt::format("Unexpected rule: {}", child.rule_name()));
    }
  }
  return {};
}

// Lifts a typed result into the AstNode variant. An error is forwarded unchanged, which keeps each
// dispatch case to one line.
template <class Node>
Built<ast::AstNode> as_node(Built<Node> built) {
  if (!built) return std::unexpected(std::move(built).error());
  return ast::AstNode(std::move(*built));
}

// A declaration_inner node: the one declaration it holds.
Built<ast::AstNode> build_inner(ParseNode inner, const BuildContext& context) {
  std::optional<ParseNode> declaration = inner.first_child();
  if (!declaration) return grammar_error("Empty declaration");
  // Each declaration rule maps to its own builder. Only the instance and metric builders receive
  // the context.
  switch (declaration->rule()) {
    case Rule::dimension_decl:
      return as_node(build_dimension(*declaration));
    case Rule::unit_decl:
      return as_node(build_unit(*declaration));
    case Rule::entity_decl:
      return as_node(build_entity(*declaration));
    case Rule::resource_decl:
      return as_node(build_resource(*declaration));
    case Rule::flow_decl:
      return as_node(build_flow(*declaration));
    case Rule::pattern_decl:
      return as_node(build_pattern(*declaration));
    case Rule::role_decl:
      return as_node(build_role(*declaration));
    case Rule::relation_decl:
      return as_node(build_relation(*declaration));
    case Rule::instance_decl:
      return as_node(build_instance(*declaration, context));
    case Rule::policy_decl:
      return as_node(build_policy(*declaration));
    case Rule::concept_change_decl:
      return as_node(build_concept_change(*declaration));
    case Rule::metric_decl:
      return as_node(build_metric(*declaration, context));
    case Rule::mapping_decl:
      return as_node(build_mapping(*declaration));
    case Rule::projection_decl:
      return as_node(build_projection(*declaration));
    default:
      return grammar_error(fmt::format("Unexpected rule: {}", declaration->rule_name()));
  }
}

// Pairs the built node with the line and column of the declaration_inner node, narrowed to uint32,
// and with its byte span.
Built<ast::Spanned> spanned_inner(ParseNode inner, const BuildContext& context) {
  // Positions are taken in source order, which keeps them cheap on long lines.
  const LineColumn at = context.position(inner);
  KIV_ASSIGN_OR_RETURN(ast::AstNode node, build_inner(inner, context));
  return ast::Spanned{std::move(node), static_cast<uint32_t>(at.line), static_cast<uint32_t>(at.column),
                      span_of(inner)};
}

// A declaration node: an export or a plain declaration, at the position of its first word.
Built<ast::Spanned> build_declaration(ParseNode declaration, const BuildContext& context) {
  std::optional<ParseNode> content = declaration.first_child();
  if (!content) return grammar_error("Empty declaration");
  if (content->rule() == Rule::declaration_inner) return spanned_inner(*content, context);
  if (content->rule() != Rule::export_decl) {
    return grammar_error(fmt::format("Unexpected rule: {}", content->rule_name()));
  }
  // An export is positioned at the declaration node itself, which begins with the export word. The
  // inner declaration keeps its own position inside the Export wrapper.
  const LineColumn at = context.position(declaration);
  std::optional<ParseNode> inner = content->first_child(Rule::declaration_inner);
  if (!inner) return grammar_error("Expected declaration after export");
  KIV_ASSIGN_OR_RETURN(ast::Spanned exported, spanned_inner(*inner, context));
  // Export owns the inner Spanned through a unique_ptr, which lets a Spanned contain another
  // Spanned.
  ast::Export wrapper{std::make_unique<ast::Spanned>(std::move(exported))};
  return ast::Spanned{std::move(wrapper), static_cast<uint32_t>(at.line), static_cast<uint32_t>(at.column),
                      span_of(declaration)};
}

}  // namespace
}  // namespace builder

// Walks the root's children once, polling cancellation for each child. The header fills
// ast.metadata, each declaration is appended, and EOI is ignored. When a declaration fails, its
// byte span is written to failed_declaration if the pointer is non-null, and its error is
// returned. Header and unexpected-rule errors leave failed_declaration untouched.
std::expected<Ast, ParseError> build_ast(const ParseTree& tree, ast::ByteSpan* failed_declaration) {
  using namespace builder;
  const BuildContext context(tree.source());
  Ast ast;
  // The reserve overestimates by the header and EOI children, which only costs spare capacity.
  ast.declarations.reserve(tree.root().child_count());  // declarations, the header and the end
  for (ParseNode child : tree.root().children()) {
    util::poll_cancellation();
    switch (child.rule()) {
      case Rule::file_header:
        KIV_RETURN_IF_ERROR(build_header(child, ast.metadata));
        break;
      case Rule::declaration: {
        auto declaration = build_declaration(child, context);
        if (!declaration) {
          if (failed_declaration != nullptr) *failed_declaration = span_of(child);
          return std::unexpected(std::move(declaration).error());
        }
        ast.declarations.push_back(std::move(*declaration));
        break;
      }
      case Rule::EOI:
        break;
      default:
        return grammar_error(fmt::format("Unexpected rule: {}", child.rule_name()));
    }
  }
  return ast;
}

std::expected<policy::Expression, ParseError> build_expression_tree(const ParseTree& tree) {
  // Starts at the root node, so the tree's root must be an expression node or a rule below one.
  return builder::build_expression(tree.root());
}

}  // namespace kiv::parser
