// Declarations of the grammar's rule types, one per rule, named as the rules are; the
// definitions follow in lexical.h, declarations.h and expressions.h and may refer to any
// rule regardless of order.
#pragma once

namespace kiv::parser::grammar {

// clang-format off
struct EOI; struct WHITESPACE; struct COMMENT; struct in_keyword; struct program; struct file_header;
// Forward declarations let any definition name any rule as a template argument before that rule is
// defined. One example is import_named, which import_specifier names before it exists.
struct import_decl; struct import_specifier; struct import_named; struct import_item; struct import_wildcard;
struct export_decl; struct annotation; struct annotation_name; struct declaration; struct declaration_inner;
struct entity_decl; struct entity_annotation; struct ea_replaces; struct ea_changes; struct resource_decl;
// declaration_keyword is referenced only by resource_decl, as a lookahead.
struct resource_annotation; struct declaration_keyword; struct flow_decl; struct flow_annotation;
struct pattern_decl; struct role_decl; struct relation_decl; struct concept_change_decl;
struct concept_change_annotation; struct cc_from_version; struct cc_to_version; struct cc_migration_policy;
struct cc_breaking_change; struct instance_decl; struct instance_body; struct instance_field;
struct dimension_decl; struct unit_decl; struct policy_decl; struct policy_kind; struct policy_modality;
struct policy_annotation; struct policy_annotation_name; struct string_array; struct annotation_value;
// expression is declared here because declarations.h (policy, metric, instance fields) refers to
// it before expressions.h defines it.
struct version; struct expression; struct or_expr; struct and_expr; struct not_expr; struct comparison_expr;
struct comparison_op; struct additive_expr; struct add_op; struct multiplicative_expr; struct mul_op;
// group_by_expr, aggregation_expr and quantified_expr all recurse back into expression through
// these declarations.
struct unary_expr; struct cast_expr; struct primary_expr; struct group_by_expr; struct aggregation_expr;
struct aggregation_comprehension; struct window_clause; struct aggregation_simple; struct aggregate_fn;
struct quantified_expr; struct quantifier; struct collection; struct member_access; struct literal;
// name is declared alongside the two string rules it chooses between.
struct time_literal; struct interval_literal; struct quantity_literal; struct name; struct multiline_string;
struct string_literal; struct string_content; struct escape_sequence; struct number; struct boolean;
// The metric rules below are declared with the others so their relative order does not matter.
struct instance_reference; struct identifier; struct metric_decl; struct metric_annotation;
struct ma_refresh_interval; struct ma_unit; struct ma_threshold; struct ma_severity; struct ma_target;
// target_format and primitive_type are shared by mapping and projection declarations.
struct ma_window; struct mapping_decl; struct target_format; struct mapping_rule; struct primitive_type;
struct target_structure; struct mapping_field; struct object_literal; struct projection_decl;
// property_mapping is reachable only through projection_field.
struct projection_rule; struct projection_field; struct property_mapping;
// clang-format on

}  // namespace kiv::parser::grammar
