// The JSON form of every pack record: field keys in declared order, with their presence.
#pragma once

#include <tuple>

#include "packs/diagnostic_records.h"
#include "packs/entry_records.h"
#include "packs/pack_record.h"
#include "packs/record_schema.h"
#include "packs/review_records.h"
#include "packs/validation_records.h"

namespace kiv::packs {

using schema::defaulted;
using schema::field;

// Each specialisation feeds three generated tables from the same tuple: the writer layout, the
// shared reader and the fast reader. Changing a key or its position here changes the JSON form
// everywhere. Tuple position is the declared order: the writer emits it when not sorting, and the
// fast reader tries the next declared key first, so texts written in this order read without
// searching.
template <>
struct RecordSchema<SourceRef> {
  using R = SourceRef;
  // name is what the shared reader's positioned errors call this record.
  static constexpr std::string_view name = "SourceRef";
  // Every field here goes through field<>, so each key is required unless its member is a
  // std::optional. In that case the key may be absent, and the fast reader also takes a null value
  // as absent.
  static constexpr auto fields = std::tuple{field<&R::uri>("uri"),
                                            field<&R::start_byte>("start_byte"),
                                            field<&R::end_byte>("end_byte"),
                                            field<&R::start_line>("start_line"),
                                            field<&R::start_col>("start_col"),
                                            field<&R::end_line>("end_line"),
                                            field<&R::end_col>("end_col")};
};

template <>
struct RecordSchema<ConceptDefinition> {
  using R = ConceptDefinition;
  // A name used only in error texts, not a JSON key.
  static constexpr std::string_view name = "ConceptDefinition";
  // There are no defaulted keys, so a text lacking any required key is refused. The fast reader
  // gives up and the shared reader reports which key is missing.
  static constexpr auto fields =
      std::tuple{field<&R::text>("text"), field<&R::definition_hash>("definition_hash"),
                 field<&R::decision_ref>("decision_ref")};
};

template <>
struct RecordSchema<ConceptDef> {
  using R = ConceptDef;
  static constexpr std::string_view name = "ConceptDef";
  // The first six keys are required or optional by member type, and the last five are defaulted.
  // An absent defaulted key keeps the member's default value, because both readers start from a
  // value-initialised record. The fast reader takes null as absence only for Optional fields, so a
  // null under a defaulted key goes to the shared reader. The writer emits defaulted, non-optional
  // members every time, even when the input omitted them.
  static constexpr auto fields = std::tuple{field<&R::id>("id"),
                                            field<&R::canonical_name>("canonical_name"),
                                            field<&R::kind>("kind"),
                                            field<&R::status>("status"),
                                            field<&R::definition>("definition"),
                                            field<&R::owner>("owner"),
                                            defaulted<&R::source_refs>("source_refs"),
                                            defaulted<&R::examples>("examples"),
                                            defaulted<&R::counterexamples>("counterexamples"),
                                            defaulted<&R::allowed_predicates>("allowed_predicates"),
                                            defaulted<&R::valid_contexts>("valid_contexts")};
};

template <>
struct RecordSchema<RelationDef> {
  using R = RelationDef;
  static constexpr std::string_view name = "RelationDef";
  // Only source_refs may be left out. The fast reader refuses a duplicate of any key here, while
  // keys not listed are skipped.
  static constexpr auto fields = std::tuple{field<&R::id>("id"),
                                            field<&R::predicate>("predicate"),
                                            field<&R::subject_id>("subject_id"),
                                            field<&R::object_id>("object_id"),
                                            field<&R::cardinality>("cardinality"),
                                            defaulted<&R::source_refs>("source_refs")};
};

template <>
struct RecordSchema<MetricDef> {
  using R = MetricDef;
  static constexpr std::string_view name = "MetricDef";
  // The same shape as the other definitions: an id, required references, and source_refs defaulted
  // in last position.
  static constexpr auto fields =
      std::tuple{field<&R::id>("id"), field<&R::name>("name"), field<&R::dimension_id>("dimension_id"),
                 field<&R::unit_id>("unit_id"), defaulted<&R::source_refs>("source_refs")};
};

template <>
struct RecordSchema<DimensionDef> {
  using R = DimensionDef;
  static constexpr std::string_view name = "DimensionDef";
  // Only id and name must be present (or be optionals).
  static constexpr auto fields =
      std::tuple{field<&R::id>("id"), field<&R::name>("name"), defaulted<&R::source_refs>("source_refs")};
};

template <>
struct RecordSchema<UnitDef> {
  using R = UnitDef;
  static constexpr std::string_view name = "UnitDef";
  // Four keys, with source_refs defaulted as for dimensions and metrics.
  static constexpr auto fields =
      std::tuple{field<&R::id>("id"), field<&R::symbol>("symbol"), field<&R::dimension_id>("dimension_id"),
                 defaulted<&R::source_refs>("source_refs")};
};

template <>
struct RecordSchema<AliasDef> {
  using R = AliasDef;
  static constexpr std::string_view name = "AliasDef";
  // This record has a single source_ref under a singular key. A text that uses "source_refs" here
  // meets an unknown key, which is skipped rather than refused.
  static constexpr auto fields = std::tuple{field<&R::alias>("alias"),
                                            field<&R::normalized_alias>("normalized_alias"),
                                            field<&R::target_concept_id>("target_concept_id"),
                                            field<&R::status>("status"),
                                            field<&R::confidence>("confidence"),
                                            field<&R::decision_ref>("decision_ref"),
                                            field<&R::source_ref>("source_ref")};
};

template <>
struct RecordSchema<MappingRuleDef> {
  using R = MappingRuleDef;
  static constexpr std::string_view name = "MappingRuleDef";
  // All five keys go through field<>, so none falls back to a default value.
  static constexpr auto fields =
      std::tuple{field<&R::id>("id"), field<&R::source_term>("source_term"),
                 field<&R::target_concept_id>("target_concept_id"), field<&R::confidence>("confidence"),
                 field<&R::decision_ref>("decision_ref")};
};

template <>
struct RecordSchema<GeneratorInfo> {
  using R = GeneratorInfo;
  static constexpr std::string_view name = "GeneratorInfo";
  // Two keys, read by whichever reader the enclosing record's text reaches.
  static constexpr auto fields = std::tuple{field<&R::name>("name"), field<&R::version>("version")};
};

template <>
struct RecordSchema<PackTrust> {
  using R = PackTrust;
  static constexpr std::string_view name = "PackTrust";
  // All signature-related keys use field<>, so whether each may be missing depends only on whether
  // its member is a std::optional.
  static constexpr auto fields =
      std::tuple{field<&R::approval_state>("approval_state"), field<&R::signature_state>("signature_state"),
                 field<&R::signed_by>("signed_by"), field<&R::signature_alg>("signature_alg"),
                 field<&R::signature>("signature")};
};

template <>
struct RecordSchema<CompatibilityInfo> {
  using R = CompatibilityInfo;
  static constexpr std::string_view name = "CompatibilityInfo";
  // The canonical writer output sorts keys by bytes, independent of this order: deprecated_after,
  // glimmerwold_max_version, glimmerwold_min_version, lsp_min_version, replaces_pack_ids,
  // retired_after. Only the first and last keys here are defaulted.
  static constexpr auto fields = std::tuple{defaulted<&R::glimmerwold_min_version>("glimmerwold_min_version"),
                                            field<&R::glimmerwold_max_version>("glimmerwold_max_version"),
                                            field<&R::lsp_min_version>("lsp_min_version"),
                                            field<&R::deprecated_after>("deprecated_after"),
                                            field<&R::retired_after>("retired_after"),
                                            defaulted<&R::replaces_pack_ids>("replaces_pack_ids")};
};

template <>
struct RecordSchema<SemanticPack> {
  using R = SemanticPack;
  // The largest record, so this name appears in errors for whole pack files.
  static constexpr std::string_view name = "SemanticPack";
  // These are 21 keys, none defaulted, so the fast reader's seen table has 21 entries. Every list
  // key must appear, even as an empty array, unless its member is a std::optional. Keeping this
  // order matching the writer's unsorted output keeps each key lookup a single comparison.
  static constexpr auto fields = std::tuple{field<&R::schema_version>("schema_version"),
                                            field<&R::pack_id>("pack_id"),
                                            field<&R::org_id>("org_id"),
                                            field<&R::domain_id>("domain_id"),
                                            field<&R::pack_version>("pack_version"),
                                            field<&R::meaning_version>("meaning_version"),
                                            field<&R::meaning_fingerprint>("meaning_fingerprint"),
                                            field<&R::source_graph_hash>("source_graph_hash"),
                                            field<&R::build_config_hash>("build_config_hash"),
                                            field<&R::review_manifest_hash>("review_manifest_hash"),
                                            field<&R::created_at>("created_at"),
                                            field<&R::generator>("generator"),
                                            field<&R::trust>("trust"),
                                            field<&R::concepts>("concepts"),
                                            field<&R::relations>("relations"),
                                            field<&R::metrics>("metrics"),
                                            field<&R::dimensions>("dimensions"),
                                            field<&R::units>("units"),
                                            field<&R::aliases>("aliases"),
                                            field<&R::mapping_rules>("mapping_rules"),
                                            field<&R::compatibility>("compatibility")};
};

template <>
struct RecordSchema<ReviewRecord> {
  using R = ReviewRecord;
  static constexpr std::string_view name = "ReviewRecord";
  // Ten keys, none defaulted. The three hash keys are independent fields, so any subset may be
  // absent only when the members are optionals.
  static constexpr auto fields = std::tuple{field<&R::decision_id>("decision_id"),
                                            field<&R::subject_type>("subject_type"),
                                            field<&R::subject_id>("subject_id"),
                                            field<&R::decision>("decision"),
                                            field<&R::rationale>("rationale"),
                                            field<&R::reviewer>("reviewer"),
                                            field<&R::reviewed_at>("reviewed_at"),
                                            field<&R::definition_hash>("definition_hash"),
                                            field<&R::previous_definition_hash>("previous_definition_hash"),
                                            field<&R::new_definition_hash>("new_definition_hash")};
};

template <>
struct RecordSchema<PackBuildInput> {
  using R = PackBuildInput;
  static constexpr std::string_view name = "PackBuildInput";
  // The build input has no defaulted field. Even allow_first_approved_version must be present
  // unless its member is a std::optional.
  static constexpr auto fields =
      std::tuple{field<&R::org_id>("org_id"),
                 field<&R::domain_id>("domain_id"),
                 field<&R::pack_version>("pack_version"),
                 field<&R::meaning_version>("meaning_version"),
                 field<&R::approval>("approval"),
                 field<&R::concepts>("concepts"),
                 field<&R::relations>("relations"),
                 field<&R::metrics>("metrics"),
                 field<&R::dimensions>("dimensions"),
                 field<&R::units>("units"),
                 field<&R::aliases>("aliases"),
                 field<&R::mapping_rules>("mapping_rules"),
                 field<&R::review_records>("review_records"),
                 field<&R::previous_pack>("previous_pack"),
                 field<&R::allow_first_approved_version>("allow_first_approved_version"),
                 field<&R::source_graph_hash>("source_graph_hash")};
};

template <>
struct RecordSchema<PackRef> {
  using R = PackRef;
  static constexpr std::string_view name = "PackRef";
  // Four keys. The writer's canonical order puts pack_content_hash before pack_id, because '_'
  // sorts after 'c' but "pack_c" and "pack_i" differ at 'c' versus 'i'.
  static constexpr auto fields =
      std::tuple{field<&R::pack_id>("pack_id"), field<&R::pack_content_hash>("pack_content_hash"),
                 field<&R::path_or_uri>("path_or_uri"), field<&R::priority>("priority")};
};

template <>
struct RecordSchema<PackSetRef> {
  using R = PackSetRef;
  static constexpr std::string_view name = "PackSetRef";
  // pack_refs is read by the list branch of each reader, with each item read as its own record.
  static constexpr auto fields =
      std::tuple{field<&R::merged_pack_hash>("merged_pack_hash"), field<&R::pack_refs>("pack_refs")};
};

template <>
struct RecordSchema<Suggestion> {
  using R = Suggestion;
  static constexpr std::string_view name = "Suggestion";
  // Two keys.
  static constexpr auto fields = std::tuple{field<&R::label>("label"), field<&R::rank>("rank")};
};

template <>
struct RecordSchema<SemanticDiagnostic> {
  using R = SemanticDiagnostic;
  static constexpr std::string_view name = "SemanticDiagnostic";
  // suggestions is the only defaulted key, and it sits in the middle. Its position matters only
  // for the fast reader's next-key guess, not for what is accepted.
  static constexpr auto fields = std::tuple{field<&R::code>("code"),
                                            field<&R::severity>("severity"),
                                            field<&R::semantic_truth>("semantic_truth"),
                                            field<&R::message>("message"),
                                            field<&R::source_ref>("source_ref"),
                                            field<&R::pack_ref>("pack_ref"),
                                            defaulted<&R::suggestions>("suggestions"),
                                            field<&R::recoverability_hint>("recoverability_hint")};
};

template <>
struct RecordSchema<ExpectedHashCheck> {
  using R = ExpectedHashCheck;
  static constexpr std::string_view name = "ExpectedHashCheck";
  // Four keys, all through field<>.
  static constexpr auto fields =
      std::tuple{field<&R::path>("path"), field<&R::expected_hash>("expected_hash"),
                 field<&R::actual_hash>("actual_hash"), field<&R::matched>("matched")};
};

template <>
struct RecordSchema<SemanticValidationResult> {
  using R = SemanticValidationResult;
  static constexpr std::string_view name = "SemanticValidationResult";
  // Nine keys with no defaults. The two bypass flags must be written explicitly in every stored
  // result unless they are optionals.
  static constexpr auto fields =
      std::tuple{field<&R::status>("status"),
                 field<&R::diagnostics>("diagnostics"),
                 field<&R::pack_set_ref>("pack_set_ref"),
                 field<&R::input_hash>("input_hash"),
                 field<&R::validation_mode>("validation_mode"),
                 field<&R::expected_hashes>("expected_hashes"),
                 field<&R::unsigned_fixture_bypass_used>("unsigned_fixture_bypass_used"),
                 field<&R::first_approved_version_bypass_used>("first_approved_version_bypass_used"),
                 field<&R::evidence_ref>("evidence_ref")};
};

template <>
struct RecordSchema<ValidationOptions> {
  using R = ValidationOptions;
  static constexpr std::string_view name = "ValidationOptions";
  // All five keys are defaulted, so "{}" reads as options with every member at its default value.
  // The fast reader accepts it directly, because its required-key check finds nothing Required.
  static constexpr auto fields =
      std::tuple{defaulted<&R::mode>("mode"), defaulted<&R::unknown_concept_policy>("unknown_concept_policy"),
                 defaulted<&R::deprecated_policy>("deprecated_policy"),
                 defaulted<&R::require_signed_pack>("require_signed_pack"),
                 defaulted<&R::allow_unsigned_test_fixtures>("allow_unsigned_test_fixtures")};
};

}  // namespace kiv::packs
