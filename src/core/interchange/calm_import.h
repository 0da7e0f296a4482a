// CALM import: a new Graph from a CALM document. Entities (actor and location nodes),
// resources, patterns and policies come from a first pass over the nodes, resource
// instances from a second one, then flows and associations from the relationships. The
// document's "unique-id" texts are mapped to the ids of the primitives made from them.
// Roles, relations, metrics and entity versions are not carried by the document and are
// not restored. The first failure ends the import and no graph is returned.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "interchange/calm_model.h"

namespace kiv::interchange {

struct CalmImportError {
  enum class Kind {
    InvalidJson,  // the text is not JSON; `message` is the JSON reader's
    Import,       // any later failure; `message` is the import's text
  };
  Kind kind = Kind::Import;
  std::string message;
};

std::expected<graph::Graph, CalmImportError> import_calm(std::string_view json_text);

// The graph of an already read document; errors are the import's texts.
std::expected<graph::Graph, std::string> import_calm_model(const CalmModel& model);

}  // namespace kiv::interchange
