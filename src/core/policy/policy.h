// The Policy record: an expression tree with its identity, version, modality, kind,
// priority, rationale and tags. The modality decides the severity of violations; kind
// and priority are carried along without influencing evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/concept_id.h"
#include "graph/semantic_version.h"
#include "policy/expression.h"

namespace kiv::policy {

enum class Modality : uint8_t { Obligation, Prohibition, Permission };

enum class PolicyKind : uint8_t { Constraint, Derivation, Obligation };

inline constexpr std::array<std::string_view, 3> kModalityNames = {"Obligation", "Prohibition", "Permission"};
inline constexpr std::array<std::string_view, 3> kPolicyKindNames = {"Constraint", "Derivation",
                                                                     "Obligation"};

// Names are also the display and JSON spellings.
constexpr std::string_view name_of(Modality modality) {
  return kModalityNames[static_cast<size_t>(modality)];
}
constexpr std::string_view name_of(PolicyKind kind) {
  return kPolicyKindNames[static_cast<size_t>(kind)];
}

std::optional<Modality> modality_from_name(std::string_view name);
std::optional<PolicyKind> policy_kind_from_name(std::string_view name);

struct Policy {
  graph::ConceptId id;
  std::string name;
  std::string namespace_name;
  graph::SemanticVersion version;
  Expression expression;
  Modality modality = Modality::Obligation;
  PolicyKind kind = PolicyKind::Constraint;
  int32_t priority = 0;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;

  // A policy named `name` in `namespace_name`, with the id `concept_id(namespace_name,
  // name)`, version 1.0.0, modality Obligation, kind Constraint, priority 0, no
  // rationale and no tags; callers set the other fields as their source gives them.
  static Policy make(std::string name, std::string namespace_name, Expression expression);

  bool operator==(const Policy&) const = default;
};

}  // namespace kiv::policy
