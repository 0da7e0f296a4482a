// File structure and declaration rules: header, imports, exports, the fourteen declaration
// forms with their annotations, and the shared value forms.
#pragma once

#include "parser/grammar/notation.h"
#include "parser/grammar/rules.h"

namespace kiv::parser::grammar {

// clang-format off

// File level.
struct EOI : Normal<R::EOI, peg::EndOfInput> {};
// The match succeeds only if EOI is reached, so any text left after the last declaration fails the
// whole program rather than being ignored.
struct program : Normal<R::program, SOI, Opt<file_header>, Star<declaration>, EOI> {};
// Both parts are Star, so the header can match nothing. Annotations must come before imports. An
// import after any declaration fails at EOI, because declaration_inner has no import form.
struct file_header : Normal<R::file_header, Star<annotation>, Star<import_decl>> {};
struct annotation : Normal<R::annotation, L<"@">, annotation_name, string_literal> {};
// Only these four names are accepted. Any other `@name` at the top fails annotation, so the Star
// in file_header stops there.
struct annotation_name : Normal<R::annotation_name,
    Choice<I<"namespace">, I<"version">, I<"owner">, I<"profile">>> {};
struct import_decl : Normal<R::import_decl, I<"import">, import_specifier, I<"from">, string_literal> {};
struct import_specifier : Normal<R::import_specifier, Choice<import_named, import_wildcard>> {};
// At least one item is required, so `{}` does not match. A trailing comma is allowed: `{ a, b as
// c, }` matches.
struct import_named : Normal<R::import_named,
    L<"{">, import_item, Star<L<",">, import_item>, Opt<L<",">>, L<"}">> {};
// Without `as` the item has no alias node. The lowering pass then uses the item's own name as its
// alias.
struct import_item : Normal<R::import_item, identifier, Opt<I<"as">, identifier>> {};
struct import_wildcard : Normal<R::import_wildcard, L<"*">, I<"as">, identifier> {};
// export_decl is tried first, and `export` can wrap any of the inner forms. Without the keyword
// the same text falls to declaration_inner.
struct declaration : Normal<R::declaration, Choice<export_decl, declaration_inner>> {};
struct export_decl : Normal<R::export_decl, I<"export">, declaration_inner> {};
// This is an ordered choice, and the first form that matches wins. The file header allows no other
// form here.
struct declaration_inner : Normal<R::declaration_inner,
    Choice<dimension_decl, unit_decl, entity_decl, resource_decl, flow_decl, pattern_decl, role_decl,
           relation_decl, instance_decl, policy_decl, concept_change_decl, metric_decl, mapping_decl,
           projection_decl>> {};

// Structural declarations.
struct dimension_decl : Normal<R::dimension_decl, I<"dimension">, string_literal> {};
// Every clause is required and in this order, for example `unit "km" of "Length" factor 1000 base
// "m"`.
struct unit_decl : Normal<R::unit_decl,
    I<"unit">, string_literal, I<"of">, string_literal, I<"factor">, number, I<"base">, string_literal> {};
// The optional `v` must be followed by a three-part version such as `1.2.0`. in_keyword needs
// whitespace after `in`, so a trailing identifier beginning with "in" is not mistaken for the
// keyword.
struct entity_decl : Normal<R::entity_decl,
    I<"entity">, name, Opt<I<"v">, version>, Star<entity_annotation>, Opt<in_keyword, identifier>> {};
// `@replaces` takes a name with an optional version. `@changes` takes a non-empty string array.
struct entity_annotation : Normal<R::entity_annotation,
    L<"@">, Choice<Seq<ea_replaces, name, Opt<I<"v">, version>>, Seq<ea_changes, string_array>>> {};
// Each keyword is its own rule, so its own R tag records which annotation branch matched.
struct ea_replaces : Normal<R::ea_replaces, I<"replaces">> {};
struct ea_changes : Normal<R::ea_changes, I<"changes">> {};
// The trailing forms are tried in order: `ident in ident`, then `in ident`, then a bare
// identifier. In `resource "Water" entity "Plant"`, the Not lookahead stops `entity` from being
// taken as the bare identifier. Without it, the next declaration would begin at `"Plant"` and the
// program would fail. The keyword match ignores case, so `ConceptChange` is excluded as well. A
// word such as `entityCount` still passes, since the keyword must end at a non-word character.
struct resource_decl : Normal<R::resource_decl,
    I<"resource">, name, Star<resource_annotation>,
    Opt<Choice<Seq<identifier, in_keyword, identifier>,
               Seq<in_keyword, identifier>,
               Seq<Not<declaration_keyword>, identifier>>>> {};
// This has the same two forms as entity_annotation, under its own R tag.
struct resource_annotation : Normal<R::resource_annotation,
    L<"@">, Choice<Seq<ea_replaces, name, Opt<I<"v">, version>>, Seq<ea_changes, string_array>>> {};
// Annotations sit between the first string and `from`. The quantity is optional, and lowering uses
// 0 when it is absent.
struct flow_decl : Normal<R::flow_decl,
    I<"flow">, string_literal, Star<flow_annotation>, I<"from">, string_literal, I<"to">, string_literal,
    Opt<I<"quantity">, number>> {};
// replaces and changes are tried before the general `identifier value` branch. The general branch
// would also match those words, but with the wrong value shapes.
struct flow_annotation : Normal<R::flow_annotation,
    L<"@">, Choice<Seq<ea_replaces, name, Opt<I<"v">, version>>,
                   Seq<ea_changes, string_array>,
                   Seq<identifier, annotation_value>>> {};
// Both the name and the `matches` string are required.
struct pattern_decl : Normal<R::pattern_decl, I<"pattern">, name, I<"matches">, string_literal> {};
struct role_decl : Normal<R::role_decl, I<"role">, name, Opt<in_keyword, identifier>> {};
// Each clause is keyword, colon, string, in this fixed order. The optional `via: flow "X"` clause
// is resolved against resources during lowering.
struct relation_decl : Normal<R::relation_decl,
    I<"relation">, name, I<"subject">, L<":">, string_literal, I<"predicate">, L<":">, string_literal,
    I<"object">, L<":">, string_literal, Opt<I<"via">, L<":">, I<"flow">, string_literal>> {};
// The body is optional, so `instance pump1 of "Pump"` alone is complete.
struct instance_decl : Normal<R::instance_decl,
    I<"instance">, identifier, I<"of">, string_literal, Opt<instance_body>> {};
// Commas are optional, so `{a: 1 b: 2}`, `{a: 1, b: 2}` and `{a: 1,}` all match.
struct instance_body : Normal<R::instance_body, L<"{">, Star<instance_field, Opt<L<",">>>, L<"}">> {};
// A field value is a full expression, so it may be arithmetic, a comparison or an `@ref`.
struct instance_field : Normal<R::instance_field, identifier, L<":">, expression> {};
// The grammar requires none of the four annotations and does not stop repeats.
struct concept_change_decl : Normal<R::concept_change_decl,
    I<"ConceptChange">, name, Star<concept_change_annotation>> {};
// Each version annotation needs `v` before the version, for example `@from_version v 1.0.0`.
struct concept_change_annotation : Normal<R::concept_change_annotation,
    L<"@">, Choice<Seq<cc_from_version, I<"v">, version>,
                   Seq<cc_to_version, I<"v">, version>,
                   Seq<cc_migration_policy, identifier>,
                   Seq<cc_breaking_change, boolean>>> {};
// These are keyword-only rules like ea_replaces, kept separate so the branch taken shows in the
// rule tag.
struct cc_from_version : Normal<R::cc_from_version, I<"from_version">> {};
struct cc_to_version : Normal<R::cc_to_version, I<"to_version">> {};
struct cc_migration_policy : Normal<R::cc_migration_policy, I<"migration_policy">> {};
struct cc_breaking_change : Normal<R::cc_breaking_change, I<"breaking_change">> {};

// Rules, metrics and shared value forms.
struct policy_decl : Normal<R::policy_decl,
    I<"policy">, identifier, Opt<I<"per">, policy_kind, policy_modality, I<"priority">, number>,
    Star<policy_annotation>, Opt<I<"v">, version>, I<"as">, L<":">, expression> {};
// `Obligation` is both a kind and a modality, so in `per Obligation Obligation priority 1` the
// first word is the kind and the second the modality, by position.
struct policy_kind : Normal<R::policy_kind, Choice<I<"Constraint">, I<"Derivation">, I<"Obligation">>> {};
// Modality is required whenever the `per` clause is present. The whole clause must be complete or
// absent.
struct policy_modality : Normal<R::policy_modality,
    Choice<I<"Obligation">, I<"Prohibition">, I<"Permission">>> {};
// Either name may take a single string or an array. The grammar does not tie `tags` to arrays.
struct policy_annotation : Normal<R::policy_annotation,
    L<"@">, policy_annotation_name, Choice<string_literal, string_array>> {};
struct policy_annotation_name : Normal<R::policy_annotation_name, Choice<I<"rationale">, I<"tags">>> {};
// Unlike the other declarations, a metric's annotations follow its expression, for example `metric
// "m" as: sum(flows.quantity) @unit "kg"`.
struct metric_decl : Normal<R::metric_decl,
    I<"metric">, name, I<"as">, L<":">, expression, Star<metric_annotation>> {};
// refresh_interval and window take a number followed by a unit string, for example `@window 30
// "days"`. The other four take a single value.
struct metric_annotation : Normal<R::metric_annotation,
    L<"@">, Choice<Seq<ma_refresh_interval, number, string_literal>,
                   Seq<ma_unit, string_literal>,
                   Seq<ma_threshold, number>,
                   Seq<ma_severity, string_literal>,
                   Seq<ma_target, number>,
                   Seq<ma_window, number, string_literal>>> {};
// Each metric annotation keyword is its own rule, so the matched branch is identifiable by rule
// tag.
struct ma_refresh_interval : Normal<R::ma_refresh_interval, I<"refresh_interval">> {};
struct ma_unit : Normal<R::ma_unit, I<"unit">> {};
struct ma_threshold : Normal<R::ma_threshold, I<"threshold">> {};
struct ma_severity : Normal<R::ma_severity, I<"severity">> {};
struct ma_target : Normal<R::ma_target, I<"target">> {};
struct ma_window : Normal<R::ma_window, I<"window">> {};
// At least one string is required, so `[]` does not match. Unlike import_named, a trailing comma
// is not allowed.
struct string_array : Normal<R::string_array,
    L<"[">, string_literal, Star<L<",">, string_literal>, L<"]">> {};
// object_literal and string_array are tried before the scalars. An object's values may themselves
// be objects, which is what recurses through Nesting.
struct annotation_value : Normal<R::annotation_value,
    Choice<object_literal, string_array, string_literal, boolean, number>> {};
// Object literals nest through annotation values; each one is a level of nesting.
struct object_literal : Normal<R::object_literal,
    Nesting<Seq<L<"{">, Star<string_literal, L<":">, annotation_value, Opt<L<",">>>, L<"}">>>> {};

// Interchange mappings and projections.
struct mapping_decl : Normal<R::mapping_decl,
    I<"mapping">, string_literal, I<"for">, target_format, L<"{">, Star<mapping_rule>, L<"}">> {};
// `protobuf` must come before `proto`. Otherwise `proto` would match the prefix of `protobuf`,
// leave `buf` before the `{`, and fail the whole mapping declaration.
struct target_format : Normal<R::target_format,
    Choice<I<"calm">, I<"kg">, I<"sbvr">, I<"protobuf">, I<"proto">>> {};
// An example rule is `Entity "Plant" -> node { label: "x" }`. The arrow and target structure are
// required.
struct mapping_rule : Normal<R::mapping_rule, primitive_type, string_literal, L<"->">, target_structure> {};
// These are the only primitive kinds a mapping or projection rule can target.
struct primitive_type : Normal<R::primitive_type,
    Choice<I<"Entity">, I<"Resource">, I<"Flow">, I<"Policy">, I<"Instance">>> {};
// Fields are separated by optional commas, as in instance_body.
struct target_structure : Normal<R::target_structure,
    identifier, L<"{">, Star<mapping_field, Opt<L<",">>>, L<"}">> {};
// A value here cannot be a bare number. Numbers are allowed only inside an object_literal.
struct mapping_field : Normal<R::mapping_field,
    identifier, L<":">, Choice<string_literal, object_literal, boolean>> {};
// This has the same shape as mapping_decl, with rules of projection_rule instead of mapping_rule.
struct projection_decl : Normal<R::projection_decl,
    I<"projection">, string_literal, I<"for">, target_format, L<"{">, Star<projection_rule>, L<"}">> {};
// Unlike mapping_rule there is no `->` or target identifier; the brace block follows the string
// directly.
struct projection_rule : Normal<R::projection_rule,
    primitive_type, string_literal, L<"{">, Star<projection_field, Opt<L<",">>>, L<"}">> {};
// A field maps to a string or to a block of `"from" -> "to"` pairs.
struct projection_field : Normal<R::projection_field,
    identifier, L<":">, Choice<string_literal, property_mapping>> {};
// The pair list may be empty, and commas between pairs are optional.
struct property_mapping : Normal<R::property_mapping,
    L<"{">, Star<string_literal, L<"->">, string_literal, Opt<L<",">>>, L<"}">> {};

// clang-format on

}  // namespace kiv::parser::grammar
