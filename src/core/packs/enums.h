// The enumerations of semantic packs. Each is held as its position in the spelling list
// (first member 0); JSON uses the snake_case spelling, Python the CamelCase member name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::packs {

// Each enumeration's ordinal is its index into the matching EnumTraits spellings, so reordering or
// removing members shifts the JSON and Python text of every later member; new members go at the
// end.
enum class ConceptKind : uint8_t { Entity, Resource, Role, Flow, Policy, Metric, Dimension, Unit, External };
// ExternalOnly is spelled "external_only" in JSON; build checks require definition text and an
// owner only for Active concepts.
enum class ConceptStatus : uint8_t { Active, Proposed, Deprecated, Rejected, ExternalOnly };
// In alias grouping, Approved and Deprecated entries turn a multi-target group into an error,
// Ambiguous-only groups give an advisory, and Blocked entries are ignored.
enum class AliasStatus : uint8_t { Approved, Deprecated, Ambiguous, Blocked };
enum class ApprovalState : uint8_t { Candidate, Approved, Rejected };
enum class SignatureState : uint8_t { Unsigned, Signed, InvalidSignature };
// JSON spells these in snake_case, for example "merge_into"; no Python member names are listed for
// them.
enum class ReviewDecision : uint8_t {
  Approve,
  Reject,
  Deprecate,
  MergeInto,
  SplitRequired,
  NeedsDefinition,
  NeedsOwner,
  MinorAmendmentNoSemanticChange,
};
// Build checks pair Invalid truth with error findings and Unknown with warnings.
enum class SemanticTruth : uint8_t { Valid, Invalid, Unknown };
enum class DiagnosticSeverity : uint8_t { Error, Warning, Info, Hint };
enum class ValidationMode : uint8_t { Off, Warn, Strict };
// Both policy enumerations carry JSON spellings only, no Python member names.
enum class UnknownConceptPolicy : uint8_t { Ignore, Warning, Error };
enum class DeprecatedConceptPolicy : uint8_t { Allow, Warn, ErrorInStrict, ErrorAlways };
enum class SemanticValidationStatus : uint8_t { Passed, Failed, Unknown, Blocked };
// A new code goes at the end, together with its spelling at the same position in
// EnumTraits<DiagnosticCode>.
enum class DiagnosticCode : uint8_t {
  UnknownConcept,
  DeprecatedConcept,
  AmbiguousConcept,
  AmbiguousAlias,
  AliasConflict,
  RejectedConcept,
  ProposedConcept,
  InvalidRelation,
  InvalidPredicate,
  UnknownMetric,
  UnknownDimension,
  UnknownUnit,
  UnitMismatch,
  DimensionMismatch,
  MissingDefinition,
  MissingOwner,
  DuplicateCanonicalName,
  DuplicateConceptId,
  UnreviewedConcept,
  PackUnavailable,
  PackSchemaMismatch,
  PackVersionMismatch,
  PackHashMismatch,
  PackUnsigned,
  PackSignatureInvalid,
  PackSetConflict,
  MappingRequired,
  MeaningVersionNotBumped,
  MeaningVersionBaselineMissing,
  AmbiguousAliasGroup,
};

// `spellings` lists the JSON texts in ordinal order; `member_names` the Python names
// (empty for enumerations without a Python class).
template <class Enum>
struct EnumTraits;

// Each specialization lists spellings in declaration order; entry i must name member i, and the
// array length must equal the member count.
template <>
struct EnumTraits<ConceptKind> {
  static constexpr std::array<std::string_view, 9> spellings = {
      "entity", "resource", "role", "flow", "policy", "metric", "dimension", "unit", "external"};
  static constexpr std::array<std::string_view, 9> member_names = {
      "Entity", "Resource", "Role", "Flow", "Policy", "Metric", "Dimension", "Unit", "External"};
};

template <>
struct EnumTraits<ConceptStatus> {
  static constexpr std::array<std::string_view, 5> spellings = {"active", "proposed", "deprecated",
                                                                "rejected", "external_only"};
  static constexpr std::array<std::string_view, 5> member_names = {"Active", "Proposed", "Deprecated",
                                                                   "Rejected", "ExternalOnly"};
};

template <>
struct EnumTraits<AliasStatus> {
  static constexpr std::array<std::string_view, 4> spellings = {"approved", "deprecated", "ambiguous",
                                                                "blocked"};
  static constexpr std::array<std::string_view, 4> member_names = {"Approved", "Deprecated", "Ambiguous",
                                                                   "Blocked"};
};

template <>
struct EnumTraits<ApprovalState> {
  static constexpr std::array<std::string_view, 3> spellings = {"candidate", "approved", "rejected"};
  static constexpr std::array<std::string_view, 3> member_names = {"Candidate", "Approved", "Rejected"};
};

template <>
struct EnumTraits<SignatureState> {
  static constexpr std::array<std::string_view, 3> spellings = {"unsigned", "signed", "invalid_signature"};
  static constexpr std::array<std::string_view, 3> member_names = {"Unsigned", "Signed", "InvalidSignature"};
};

template <>
struct EnumTraits<ReviewDecision> {
  static constexpr std::array<std::string_view, 8> spellings = {
      "approve",        "reject",           "deprecate",   "merge_into",
      "split_required", "needs_definition", "needs_owner", "minor_amendment_no_semantic_change"};
  // Empty, so member_name has no entry to return for ReviewDecision.
  static constexpr std::array<std::string_view, 0> member_names = {};
};

template <>
struct EnumTraits<SemanticTruth> {
  static constexpr std::array<std::string_view, 3> spellings = {"valid", "invalid", "unknown"};
  static constexpr std::array<std::string_view, 3> member_names = {"Valid", "Invalid", "Unknown"};
};

template <>
struct EnumTraits<DiagnosticSeverity> {
  static constexpr std::array<std::string_view, 4> spellings = {"error", "warning", "info", "hint"};
  static constexpr std::array<std::string_view, 4> member_names = {"Error", "Warning", "Info", "Hint"};
};

template <>
struct EnumTraits<ValidationMode> {
  static constexpr std::array<std::string_view, 3> spellings = {"off", "warn", "strict"};
  static constexpr std::array<std::string_view, 3> member_names = {"Off", "Warn", "Strict"};
};

template <>
struct EnumTraits<UnknownConceptPolicy> {
  static constexpr std::array<std::string_view, 3> spellings = {"ignore", "warning", "error"};
  static constexpr std::array<std::string_view, 0> member_names = {};
};

template <>
struct EnumTraits<DeprecatedConceptPolicy> {
  static constexpr std::array<std::string_view, 4> spellings = {"allow", "warn", "error_in_strict",
                                                                "error_always"};
  static constexpr std::array<std::string_view, 0> member_names = {};
};

template <>
struct EnumTraits<SemanticValidationStatus> {
  static constexpr std::array<std::string_view, 4> spellings = {"passed", "failed", "unknown", "blocked"};
  static constexpr std::array<std::string_view, 4> member_names = {"Passed", "Failed", "Unknown", "Blocked"};
};

template <>
struct EnumTraits<DiagnosticCode> {
  // The length is fixed at 30; listing fewer spellings still compiles and leaves the missing ones
  // as empty views, so the count must grow with each new code.
  static constexpr std::array<std::string_view, 30> spellings = {
      "unknown_concept",
      "deprecated_concept",
      "ambiguous_concept",
      "ambiguous_alias",
      "alias_conflict",
      "rejected_concept",
      "proposed_concept",
      "invalid_relation",
      "invalid_predicate",
      "unknown_metric",
      "unknown_dimension",
      "unknown_unit",
      "unit_mismatch",
      "dimension_mismatch",
      "missing_definition",
      "missing_owner",
      "duplicate_canonical_name",
      "duplicate_concept_id",
      "unreviewed_concept",
      "pack_unavailable",
      "pack_schema_mismatch",
      "pack_version_mismatch",
      "pack_hash_mismatch",
      "pack_unsigned",
      "pack_signature_invalid",
      "pack_set_conflict",
      "mapping_required",
      "meaning_version_not_bumped",
      "meaning_version_baseline_missing",
      "ambiguous_alias_group",
  };
  // Empty: DiagnosticCode has no Python member names.
  static constexpr std::array<std::string_view, 0> member_names = {};
};

// Counts spellings, not enum members, so it is right only while the two lists match.
template <class Enum>
constexpr size_t enum_size() {
  return EnumTraits<Enum>::spellings.size();
}

// Indexes with no bounds check; `value` must be a declared member.
template <class Enum>
constexpr std::string_view spelling(Enum value) {
  return EnumTraits<Enum>::spellings[static_cast<size_t>(value)];
}

// Serves only enumerations with Python names; ReviewDecision, UnknownConceptPolicy,
// DeprecatedConceptPolicy and DiagnosticCode list none, so their ordinals have nothing to index.
template <class Enum>
constexpr std::string_view member_name(Enum value) {
  return EnumTraits<Enum>::member_names[static_cast<size_t>(value)];
}

}  // namespace kiv::packs
