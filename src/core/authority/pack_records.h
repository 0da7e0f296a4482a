// Authority packs and their modal policies, with the fact requirements a policy states.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authority/enums.h"
#include "util/duration.h"
#include "util/json.h"

namespace kiv::authority {

// A JSON object as read: members by key, in ascending key order.
using JsonMembers = std::map<std::string, util::Json>;

struct FactRequirement {
  std::string fact_path;
  std::vector<SourceClass> allowed_source_classes;
  std::vector<std::string> allowed_source_ids;  // empty: any source
  std::optional<util::Duration> max_age;
  bool evidence_ref_required = false;
  bool signature_required = false;
  std::optional<double> minimum_confidence;
  std::optional<std::string> required_transform;  // "id@version"; carried only
  std::optional<std::vector<SourceClass>> derived_from_source;
};

struct OverrideSpec {
  std::vector<std::string> permits;
};

struct ObligationSpec {
  std::string action;
  std::optional<std::string> deadline;
};

struct AuthorityPolicy {
  std::string policy_id;
  PolicyModality modality = PolicyModality::Permission;
  int32_t priority = 0;
  JsonMembers applies_to;           // structural predicates: path -> expected value
  std::optional<JsonMembers> when;  // conditions: fact path -> expected value or {"__neq": v}
  std::vector<FactRequirement> requires_fact;
  std::string semantics_version;
  std::optional<OverrideSpec> override_spec;
  std::optional<ObligationSpec> obligation_spec;
  std::optional<std::string> description;
  std::optional<std::string> evidence_ref;
};

struct AuthorityPack {
  std::string id;
  std::string version;
  std::string semantics_version;
  std::string required_specificity_profile;
  std::vector<AuthorityPolicy> policies;
  std::string hash;
  std::optional<std::string> signature;
  std::optional<std::string> owner;
  std::optional<std::string> created_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> evidence_ref;
};

}  // namespace kiv::authority
