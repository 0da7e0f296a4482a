// Mappings: rules that map primitives onto structures of a target format.
#pragma once

#include <string>
#include <vector>

#include "graph/concept_id.h"
#include "graph/primitives/attributes.h"
#include "graph/target_format.h"

namespace kiv::graph {

struct MappingRule {
  std::string primitive_type;
  std::string primitive_name;
  std::string target_type;
  AttributeMap fields;
};

struct Mapping {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  // A mapping built by aggregate without a format targets CALM.
  TargetFormat target_format = TargetFormat::Calm;
  std::vector<MappingRule> rules;

  static Mapping make(std::string name, std::string namespace_name, TargetFormat target_format,
                      std::vector<MappingRule> rules) {
    // The id depends only on namespace and name, not on the target format or rules, so a second
    // mapping of the same name in one namespace, even for another format, gets the same id and
    // Graph::add_mapping rejects it with "Mapping with ID {id} already exists".
    ConceptId id = concept_id(namespace_name, name);
    return Mapping{id, std::move(name), std::move(namespace_name), target_format, std::move(rules)};
  }
};

}  // namespace kiv::graph
