// The enumerations of authority records, their JSON spellings and the orders the
// decision rules rank them by.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kiv::authority {

enum class SourceClass : uint8_t {
  CallerSupplied,
  RuntimeObserved,
  SystemOfRecord,
  Attested,
  ManualApproval,
  Derived,
  UnknownSource,
};

enum class PolicyModality : uint8_t { Permission, Prohibition, Obligation, Override };

enum class FinalDecision : uint8_t { Allow, Deny, Escalate, NotApplicable, Reject };

enum class ClaimLevel : uint8_t { AuditBacked, Validated, FormallyProven };

// JSON spellings, indexed by the enumerators' values (the reader's variant lists).
inline constexpr std::array<std::string_view, 7> kSourceClassSpellings = {
    "caller_supplied", "runtime_observed", "system_of_record", "attested",
    "manual_approval", "derived",          "unknown_source",
};
inline constexpr std::array<std::string_view, 4> kPolicyModalitySpellings = {"Permission", "Prohibition",
                                                                             "Obligation", "Override"};
inline constexpr std::array<std::string_view, 5> kFinalDecisionSpellings = {"allow", "deny", "escalate",
                                                                            "not_applicable", "reject"};
inline constexpr std::array<std::string_view, 3> kClaimLevelSpellings = {"AuditBacked", "Validated",
                                                                         "FormallyProven"};

constexpr std::string_view json_spelling(SourceClass value) {
  return kSourceClassSpellings[static_cast<size_t>(value)];
}
constexpr std::string_view json_spelling(PolicyModality value) {
  return kPolicyModalitySpellings[static_cast<size_t>(value)];
}
constexpr std::string_view json_spelling(FinalDecision value) {
  return kFinalDecisionSpellings[static_cast<size_t>(value)];
}
constexpr std::string_view json_spelling(ClaimLevel value) {
  return kClaimLevelSpellings[static_cast<size_t>(value)];
}

// Position in the trust order, 0 for the strongest class (system_of_record) and 6 for
// the weakest (unknown_source).
constexpr int trust_rank(SourceClass value) {
  switch (value) {
    case SourceClass::SystemOfRecord:
      return 0;
    case SourceClass::Attested:
      return 1;
    case SourceClass::ManualApproval:
      return 2;
    case SourceClass::RuntimeObserved:
      return 3;
    case SourceClass::Derived:
      return 4;
    case SourceClass::CallerSupplied:
      return 5;
    case SourceClass::UnknownSource:
      return 6;
  }
  return 6;
}

constexpr SourceClass weaker_class(SourceClass a, SourceClass b) {
  return trust_rank(b) > trust_rank(a) ? b : a;
}

// Precedence of modalities when several policies apply: Override 5 down to Permission 2.
constexpr int modality_rank(PolicyModality value) {
  switch (value) {
    case PolicyModality::Override:
      return 5;
    case PolicyModality::Prohibition:
      return 4;
    case PolicyModality::Obligation:
      return 3;
    case PolicyModality::Permission:
      return 2;
  }
  return 0;
}

// "Allow", "NotApplicable", ...: how outcomes appear in resolution steps.
constexpr std::string_view outcome_name(FinalDecision value) {
  constexpr std::array<std::string_view, 5> names = {"Allow", "Deny", "Escalate", "NotApplicable", "Reject"};
  return names[static_cast<size_t>(value)];
}

// "allowed", "denied", ...: how decisions appear in reason codes.
constexpr std::string_view decision_word(FinalDecision value) {
  constexpr std::array<std::string_view, 5> words = {"allowed", "denied", "escalated", "not_applicable",
                                                     "rejected"};
  return words[static_cast<size_t>(value)];
}

}  // namespace kiv::authority
