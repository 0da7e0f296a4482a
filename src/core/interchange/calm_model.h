// The CALM document: architecture nodes, the relationships between them and a metadata
// block naming the exporter. The export builds these records and writes them as JSON;
// the import reads them back from JSON before it rebuilds a graph.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"

#include <nlohmann/json.hpp>

namespace kiv::interchange {

enum class CalmNodeType { Actor, Location, Resource, Instance, Constraint };

inline constexpr std::array<std::string_view, 5> kCalmNodeTypeTexts = {"actor", "location", "resource",
                                                                       "instance", "constraint"};

constexpr std::string_view node_type_text(CalmNodeType type) {
  return kCalmNodeTypeTexts[static_cast<size_t>(type)];
}
std::optional<CalmNodeType> node_type_from_text(std::string_view text);

struct CalmMetadata {
  bool exported = true;                  // "kiv:exported"
  std::string version;                   // "kiv:version"
  std::optional<std::string> timestamp;  // "kiv:timestamp"
};

struct CalmNode {
  std::string unique_id;
  CalmNodeType node_type = CalmNodeType::Actor;
  std::string name;
  std::optional<std::string> namespace_name;
  util::Json metadata = util::Json::object();  // always an object
};

// {"flow": {"resource": id text, "quantity": decimal text}}.
struct FlowRelationshipType {
  std::string resource;
  std::string quantity;
};
// The flow shape, or a plain type text such as "association".
using RelationshipType = std::variant<FlowRelationshipType, std::string>;

struct SourceDestinationParties {
  std::string source;
  std::string destination;
};
struct OwnerOwnedParties {
  std::string owner;
  std::string owned;
};
using Parties = std::variant<SourceDestinationParties, OwnerOwnedParties>;

struct CalmRelationship {
  std::string unique_id;
  RelationshipType relationship_type;
  Parties parties;
};

struct CalmModel {
  std::string version = "2.0";
  CalmMetadata metadata;
  std::vector<CalmNode> nodes;
  std::vector<CalmRelationship> relationships;
};

}  // namespace kiv::interchange
