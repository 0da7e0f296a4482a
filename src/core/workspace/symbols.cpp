// Declarations and resolved names of a workspace, with their places.
#include "workspace/symbols.h"

#include <algorithm>
#include <array>

#include "graph/concept_id.h"
#include "parser/lowering/lower_files.h"
#include "parser/positions.h"
#include "workspace/parse_diagnostics.h"

namespace kiv::workspace {
namespace {

namespace ast = parser::ast;

// `name_of` indexes this by the enum's value, so the order must match `SymbolKind` exactly: one
// entry for each of its 14 enumerators.
constexpr std::array<std::string_view, 14> kKindNames = {
    "entity", "resource", "role",           "flow",      "relation", "instance", "pattern",
    "policy", "metric",   "concept_change", "dimension", "unit",     "mapping",  "projection"};

// The kind, name, namespace and id of one declaration, by its node type.
struct Declared {
  SymbolKind kind;
  std::string name;
  std::string namespace_name;
  std::string id;
  // The bytes of the name alone, which become the symbol's `name_range`.
  ast::ByteSpan name_span;
};

std::string id_in(std::string_view namespace_name, std::string_view name) {
  return graph::concept_id(namespace_name, name).to_string();
}

struct Describe {
  const std::string& file_namespace;

  // A declaration's own domain overrides the file's namespace; only entities, resources and roles
  // consult one.
  const std::string& in(const std::optional<std::string>& domain) const { return domain ? *domain : file_namespace; }

  Declared operator()(const ast::Entity& d) const {
    return {SymbolKind::Entity, d.name, in(d.domain), id_in(in(d.domain), d.name), d.name_span};
  }
  Declared operator()(const ast::Resource& d) const {
    return {SymbolKind::Resource, d.name, in(d.domain), id_in(in(d.domain), d.name), d.name_span};
  }
  Declared operator()(const ast::Role& d) const {
    return {SymbolKind::Role, d.name, in(d.domain), id_in(in(d.domain), d.name), d.name_span};
  }
  Declared operator()(const ast::Flow& d) const {
    // A flow has no name of its own. Its symbol name is built as, for example, "money: shop ->
    // bank", its id is empty, and its name range is that of the resource.
    return {SymbolKind::Flow, d.resource_name + ": " + d.from_entity + " -> " + d.to_entity, file_namespace, "",
            d.resource_span};
  }
  Declared operator()(const ast::Relation& d) const {
    return {SymbolKind::Relation, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::Instance& d) const {
    // The id is built from "entity_type:name", so instances with the same name but different types
    // get different ids, while the symbol keeps the plain name.
    return {SymbolKind::Instance, d.name, file_namespace, id_in(file_namespace, d.entity_type + ":" + d.name),
            d.name_span};
  }
  Declared operator()(const ast::Pattern& d) const {
    return {SymbolKind::Pattern, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::Policy& d) const {
    return {SymbolKind::Policy, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::Metric& d) const {
    return {SymbolKind::Metric, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::ConceptChange& d) const {
    // Concept changes always belong to the default namespace, whatever namespace the file has.
    return {SymbolKind::ConceptChange, d.name, std::string(graph::kDefaultNamespace),
            id_in(graph::kDefaultNamespace, d.name), d.name_span};
  }
  Declared operator()(const ast::Dimension& d) const {
    // Dimensions and units get an empty id.
    return {SymbolKind::Dimension, d.name, file_namespace, "", d.name_span};
  }
  Declared operator()(const ast::UnitDeclaration& d) const {
    return {SymbolKind::Unit, d.symbol, file_namespace, "", d.name_span};
  }
  Declared operator()(const ast::MappingDecl& d) const {
    return {SymbolKind::Mapping, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::ProjectionDecl& d) const {
    return {SymbolKind::Projection, d.name, file_namespace, id_in(file_namespace, d.name), d.name_span};
  }
  Declared operator()(const ast::Export&) const { return {}; }  // unwrapped before
};

bool selected(const ParsedFile& file, std::optional<std::string_view> path) {
  return !path || file.path == *path;
}

// The kind is stored as a `uint8_t` and cast back here; any value other than the three listed maps
// to Entity.
SymbolKind symbol_kind_of(uint8_t reference_kind) {
  switch (static_cast<parser::ReferenceKind>(reference_kind)) {
    case parser::ReferenceKind::Entity:
      return SymbolKind::Entity;
    case parser::ReferenceKind::Resource:
      return SymbolKind::Resource;
    case parser::ReferenceKind::Role:
      return SymbolKind::Role;
  }
  return SymbolKind::Entity;
}

// The text of a name as written: a quoted name without its quotes (escapes kept).
std::string written_name(std::string_view text, ast::ByteSpan span) {
  // Quotes are stripped only when the text has at least two bytes and both ends are quotes. For
  // example, `"Big Shop"` gives Big Shop, while a lone `"` is kept as it is.
  std::string_view written = text.substr(span.begin, span.end - span.begin);
  if (written.size() >= 2 && written.front() == '"' && written.back() == '"')
    written = written.substr(1, written.size() - 2);
  return std::string(written);
}

}  // namespace

std::string_view name_of(SymbolKind kind) {
  // There is no bounds check; any enum value past the 14 entries would read outside the array.
  return kKindNames[static_cast<size_t>(kind)];
}

std::vector<Symbol> symbols_of(const Workspace& workspace, std::optional<std::string_view> path) {
  std::vector<Symbol> symbols;
  const auto& files = workspace.parsed_files();
  for (size_t index = 0; index < files.size(); ++index) {
    const ParsedFile& file = *files[index];
    // Files whose parse failed have no tree and give no symbols; `path` must match a file's path
    // exactly.
    if (!file.ast || !selected(file, path)) continue;
    // One line index per file serves both ranges of each of its declarations.
    const parser::LineIndex lines(file.text);
    // Assumes `file_namespaces()` is parallel to `parsed_files()`, position by position.
    const Describe describe{workspace.file_namespaces()[index]};
    for (const ast::Spanned& spanned : file.ast->declarations) {
      // The node is unwrapped so an exported declaration is described like any other, but the
      // whole range below still uses `spanned.span`.
      Declared declared = std::visit(describe, ast::unwrap_export(spanned.node));
      symbols.push_back(Symbol{file.path, declared.kind, std::move(declared.name), std::move(declared.namespace_name),
                               std::move(declared.id), range_of(file.text, lines, spanned.span),
                               range_of(file.text, lines, declared.name_span)});
    }
  }
  return symbols;
}

std::vector<Reference> references_of(const Workspace& workspace, std::optional<std::string_view> path) {
  std::vector<const Workspace::ResolvedName*> names;
  for (const Workspace::ResolvedName& name : workspace.resolved_names()) {
    // The path filter is applied before sorting, so only the selected files' names are ordered.
    if (selected(*workspace.parsed_files()[name.file], path)) names.push_back(&name);
  }
  // Passes resolve kind by kind; the list reads file by file, in source order.
  std::stable_sort(names.begin(), names.end(), [](const auto* a, const auto* b) {
    return std::pair(a->file, a->span.begin) < std::pair(b->file, b->span.begin);
  });
  std::vector<Reference> references;
  references.reserve(names.size());
  std::optional<parser::LineIndex> lines;
  // SIZE_MAX means no index has been built yet. Because the names are sorted by file, each file's
  // index is built once; for example, names in files 2, 2, 5 build two indexes.
  size_t lines_of = SIZE_MAX;
  for (const Workspace::ResolvedName* name : names) {
    const ParsedFile& file = *workspace.parsed_files()[name->file];
    if (lines_of != name->file) {
      lines.emplace(file.text);
      lines_of = name->file;
    }
    // The range comes from the span, so it includes any quotes, while `written_name` strips them.
    references.push_back(Reference{file.path, range_of(file.text, *lines, name->span), symbol_kind_of(name->kind),
                                   written_name(file.text, name->span), name->target.to_string()});
  }
  return references;
}

}  // namespace kiv::workspace
