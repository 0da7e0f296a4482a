// What a workspace declares and where its names are used, for editors: go to definition,
// find references, rename, outlines and symbol search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/diagnostic.h"
#include "workspace/workspace.h"

namespace kiv::workspace {

enum class SymbolKind : uint8_t {
  Entity,
  Resource,
  Role,
  Flow,
  Relation,
  Instance,
  Pattern,
  Policy,
  Metric,
  ConceptChange,
  Dimension,
  Unit,
  Mapping,
  Projection,
};

// "entity", "resource", ..., "concept_change", ..., "projection".
std::string_view name_of(SymbolKind kind);

// One declaration: its kind, name and namespace, its id in the graph (empty for flows,
// dimensions and units, which have none that the source fixes), the range of the whole
// declaration and of its name.
struct Symbol {
  std::string path;
  SymbolKind kind = SymbolKind::Entity;
  std::string name;
  std::string namespace_name;
  std::string id;
  SourceRange range;
  SourceRange name_range;
};

// One name that refers to an entity, resource or role: where it is written (a quoted
// name's range includes its quotes), what it refers to, and the name as written.
struct Reference {
  std::string path;
  SourceRange range;
  SymbolKind kind = SymbolKind::Entity;
  std::string name;
  std::string target_id;
};

// The declarations of every file that parsed (or of `path` only), in file and source order.
std::vector<Symbol> symbols_of(const Workspace& workspace, std::optional<std::string_view> path = std::nullopt);

// The names that resolved when the workspace was lowered (or those in `path` only), in
// file and source order.
std::vector<Reference> references_of(const Workspace& workspace,
                                     std::optional<std::string_view> path = std::nullopt);

}  // namespace kiv::workspace
