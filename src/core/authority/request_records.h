// What one evaluation is given: the request and the facts (caller-supplied or derived).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authority/enums.h"
#include "authority/pack_records.h"
#include "util/json.h"
#include "util/timestamp.h"

namespace kiv::authority {

struct ActorContext {
  std::string id;
  std::optional<std::string> role;
  std::vector<std::string> groups;
  std::optional<std::string> service_account;
  std::optional<std::string> agent_identity;
};

struct ResourceRef {
  std::optional<std::string> id;
  std::optional<std::string> type;
  JsonMembers extra;  // every other key of the object
};

struct AuthorityRequest {
  std::string request_id;
  ActorContext actor;
  std::string operation;
  ResourceRef resource;
  std::optional<util::Json> context;
  util::Timestamp requested_at;
  std::optional<std::string> correlation_id;
  std::optional<std::string> risk_class;
  std::optional<util::Json> metadata;  // an object when present
};

struct DerivedFactLineage {
  std::string transform_id;
  std::string transform_version;
  std::string transform_hash;
  std::vector<std::string> input_fact_paths;
  std::vector<SourceClass> input_source_classes;
  SourceClass effective_trust = SourceClass::UnknownSource;
  bool trust_upgrade_applied = false;
};

struct FactEnvelope {
  std::string path;
  util::Json value;
  SourceClass source_class = SourceClass::UnknownSource;
  std::string source_id;
  util::Timestamp observed_at;
  std::optional<util::Timestamp> expires_at;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> signature;
  std::optional<double> confidence;
  std::optional<DerivedFactLineage> lineage;

  // The lineage's effective trust for a derived fact, the source class otherwise.
  SourceClass effective_class() const { return lineage ? lineage->effective_trust : source_class; }
};

}  // namespace kiv::authority
