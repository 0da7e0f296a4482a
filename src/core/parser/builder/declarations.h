// One builder per declaration kind; file_level.cpp dispatches to them by rule.
#pragma once

#include "parser/ast/ast.h"
#include "parser/builder/build_context.h"

namespace kiv::parser::builder {

// structural_declarations.cpp
Built<ast::Dimension> build_dimension(ParseNode declaration);
// Each builder takes its declaration node and returns the built node or the first ParseError it
// meets.
Built<ast::UnitDeclaration> build_unit(ParseNode declaration);
// Unlike build_instance and build_metric, these structural builders take no BuildContext.
Built<ast::Entity> build_entity(ParseNode declaration);
Built<ast::Resource> build_resource(ParseNode declaration);
Built<ast::Flow> build_flow(ParseNode declaration);
Built<ast::Pattern> build_pattern(ParseNode declaration);
Built<ast::Role> build_role(ParseNode declaration);
Built<ast::Relation> build_relation(ParseNode declaration);

// rule_declarations.cpp
Built<ast::Instance> build_instance(ParseNode declaration, const BuildContext& context);
// These two take only the node.
Built<ast::ConceptChange> build_concept_change(ParseNode declaration);
Built<ast::Policy> build_policy(ParseNode declaration);

// metric_declaration.cpp
Built<ast::Metric> build_metric(ParseNode declaration, const BuildContext& context);

// interchange_declarations.cpp
Built<ast::MappingDecl> build_mapping(ParseNode declaration);
// build_mapping and build_projection take no BuildContext either.
Built<ast::ProjectionDecl> build_projection(ParseNode declaration);

}  // namespace kiv::parser::builder
