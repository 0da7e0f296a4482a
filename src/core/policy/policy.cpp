// Policy construction and the spellings of modalities and policy kinds.
#include "policy/policy.h"

#include <utility>

namespace kiv::policy {
namespace {

// The index of the first exact match is cast to the enum, so each table must list names in
// declaration order; no match gives nullopt.
template <class Enum, size_t Count>
std::optional<Enum> find_by_name(const std::array<std::string_view, Count>& names, std::string_view name) {
  for (size_t index = 0; index < Count; ++index) {
    if (names[index] == name) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

}  // namespace

// "Obligation" is in both tables; each lookup resolves it within its own enum only.
std::optional<Modality> modality_from_name(std::string_view name) {
  return find_by_name<Modality>(kModalityNames, name);
}

std::optional<PolicyKind> policy_kind_from_name(std::string_view name) {
  return find_by_name<PolicyKind>(kPolicyKindNames, name);
}

// The id is computed before the braced initializer below moves name and namespace_name out of the
// arguments.
Policy Policy::make(std::string name, std::string namespace_name, Expression expression) {
  graph::ConceptId id = graph::concept_id(namespace_name, name);
  return Policy{id,
                std::move(name),
                std::move(namespace_name),
                graph::SemanticVersion{1, 0, 0},
                std::move(expression),
                Modality::Obligation,
                PolicyKind::Constraint,
                0,
                std::nullopt,
                {}};
}

}  // namespace kiv::policy
