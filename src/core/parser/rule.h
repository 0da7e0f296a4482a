// The 102 rules of the source grammar. Their ordinals are fixed: error messages list rule
// names sorted by ordinal, so reordering this enumeration changes what users see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::parser {

// One byte is enough: the 102 ordinals 0..101 leave room for 154 more rules before uint8_t
// overflows.
enum class Rule : uint8_t {
  // Being ordinal 0, EOI sorts first in any error list that names it.
  EOI,                        // 0
  // WHITESPACE and COMMENT sort ahead of every structural rule, so an error listing them names
  // them before the others.
  WHITESPACE,                 // 1
  COMMENT,                    // 2
  in_keyword,                 // 3
  // program is the first structural rule; everything from here to identifier is ordered roughly as
  // the grammar nests.
  program,                    // 4
  file_header,                // 5
  import_decl,                // 6
  import_specifier,           // 7
  import_named,               // 8
  import_item,                // 9
  import_wildcard,            // 10
  export_decl,                // 11
  annotation,                 // 12
  annotation_name,            // 13
  declaration,                // 14
  declaration_inner,          // 15
  entity_decl,                // 16
  entity_annotation,          // 17
  ea_replaces,                // 18
  ea_changes,                 // 19
  resource_decl,              // 20
  resource_annotation,        // 21
  declaration_keyword,        // 22
  flow_decl,                  // 23
  flow_annotation,            // 24
  pattern_decl,               // 25
  role_decl,                  // 26
  relation_decl,              // 27
  concept_change_decl,        // 28
  concept_change_annotation,  // 29
  cc_from_version,            // 30
  cc_to_version,              // 31
  cc_migration_policy,        // 32
  cc_breaking_change,         // 33
  instance_decl,              // 34
  instance_body,              // 35
  instance_field,             // 36
  dimension_decl,             // 37
  unit_decl,                  // 38
  policy_decl,                // 39
  policy_kind,                // 40
  policy_modality,            // 41
  policy_annotation,          // 42
  policy_annotation_name,     // 43
  string_array,               // 44
  annotation_value,           // 45
  version,                    // 46
  // The expression rules run from here through identifier in precedence order. Messages therefore
  // list looser operators before tighter ones; for example, or_expr comes before and_expr.
  expression,                 // 47
  or_expr,                    // 48
  and_expr,                   // 49
  not_expr,                   // 50
  comparison_expr,            // 51
  comparison_op,              // 52
  additive_expr,              // 53
  add_op,                     // 54
  multiplicative_expr,        // 55
  mul_op,                     // 56
  unary_expr,                 // 57
  cast_expr,                  // 58
  primary_expr,               // 59
  group_by_expr,              // 60
  aggregation_expr,           // 61
  aggregation_comprehension,  // 62
  window_clause,              // 63
  aggregation_simple,         // 64
  aggregate_fn,               // 65
  quantified_expr,            // 66
  quantifier,                 // 67
  collection,                 // 68
  member_access,              // 69
  literal,                    // 70
  time_literal,               // 71
  interval_literal,           // 72
  quantity_literal,           // 73
  name,                       // 74
  multiline_string,           // 75
  string_literal,             // 76
  string_content,             // 77
  escape_sequence,            // 78
  // Because ordinals fix the order, an error expecting both identifier (82) and number (79) reads
  // "number or identifier".
  number,                     // 79
  boolean,                    // 80
  instance_reference,         // 81
  identifier,                 // 82
  // The declarations from metric_decl to property_mapping (83–101) sit after identifier. In any
  // list they sort after every expression rule, even though other declarations sort before them.
  metric_decl,                // 83
  metric_annotation,          // 84
  ma_refresh_interval,        // 85
  ma_unit,                    // 86
  ma_threshold,               // 87
  ma_severity,                // 88
  ma_target,                  // 89
  ma_window,                  // 90
  mapping_decl,               // 91
  target_format,              // 92
  mapping_rule,               // 93
  primitive_type,             // 94
  target_structure,           // 95
  mapping_field,              // 96
  object_literal,             // 97
  projection_decl,            // 98
  projection_rule,            // 99
  projection_field,           // 100
  // property_mapping has ordinal 101, so kRuleCount below must stay one greater than it.
  property_mapping,           // 101
};

// Nothing ties this count to the enumeration, so adding or removing a rule requires changing it by
// hand.
inline constexpr size_t kRuleCount = 102;

// The rule's name as written in the grammar and in error messages.
std::string_view rule_name(Rule rule);

}  // namespace kiv::parser
