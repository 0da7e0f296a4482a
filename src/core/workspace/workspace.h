// A workspace: the model of a project, made of many source files lowered into one graph.
//
// A workspace is built from files on disk (`load`: files and folders, see
// source_files.h) or from texts held in memory (`from_sources`: what an editor holds). The
// namespace of a file is its `@namespace`, else the binding of the project's registry
// (".kiv-registry.toml", discovered upwards from the workspace root or named by the
// caller), else "default". Every file is parsed; the files that parse are lowered together
// (parser/lowering/lower_files.h), and every problem found on the way is a diagnostic with
// its place. The graph is offered only when no diagnostic is an error: nothing half-built
// escapes.
//
// Files are read and parsed on several threads (WorkspaceOptions::jobs; parser/ keeps no
// shared state), then lowered together on the calling thread; the result does not depend
// on the number of threads.
//
// Workspaces are immutable. `with_changes` and `reload` build a new workspace that reuses
// the parsed files whose text did not change, which keeps re-checking after an edit cheap.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "parser/ast/ast.h"
#include "registry/namespace_registry.h"
#include "workspace/diagnostic.h"
#include "workspace/source_files.h"

namespace kiv::workspace {

// One file as read and parsed; shared by the workspaces that hold the same text.
struct ParsedFile {
  std::string path;
  std::string text;
  std::optional<parser::Ast> ast;     // absent when the file could not be read or parsed
  std::optional<Diagnostic> problem;  // why it is absent
};

struct WorkspaceOptions {
  // The registry file to use instead of discovering one.
  std::optional<std::string> registry_path;
  // The folder the registry is discovered from (and relative paths of in-memory sources
  // are taken against); without one, in-memory sources use no registry.
  std::optional<std::string> root;
  // How many threads read and parse the files; 0 for one per available processor.
  size_t jobs = 0;
};

// A change to an in-memory workspace: new text for a path, or no text to remove it.
struct SourceChange {
  std::string path;
  std::optional<std::string> text;
};

class Workspace {
 public:
  static Workspace load(std::vector<std::string> inputs, WorkspaceOptions options);
  static Workspace from_sources(std::vector<std::pair<std::string, std::string>> sources,
                                WorkspaceOptions options);

  // The same workspace with `changes` applied to its sources.
  Workspace with_changes(std::span<const SourceChange> changes) const;
  // A workspace loaded from disk, read again: its inputs walked and its files read anew.
  Workspace reload() const;

  // The paths of the files, in load order (byte order of the path text).
  std::vector<std::string> files() const;
  const std::vector<std::shared_ptr<const ParsedFile>>& parsed_files() const { return files_; }
  // Sorted by path, line and column.
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  bool ok() const;
  // The graph; null unless `ok()`, and after `take_graph`.
  const graph::Graph* graph() const { return graph_ ? graph_.get() : nullptr; }
  // Hands the graph over to the caller, which saves copying a large one; the workspace
  // answers `graph()` with null afterwards. Nothing when there is none.
  std::optional<graph::Graph> take_graph();
  // The namespace of each file of `parsed_files()` (its header's, else the registry's, else
  // "default"); empty for a file that did not parse.
  const std::vector<std::string>& file_namespaces() const { return namespaces_; }
  // A name that resolved to a declaration when the workspace was lowered: the index of its
  // file in `parsed_files()`, its bytes, its kind and the declaration's id.
  struct ResolvedName {
    size_t file = 0;
    parser::ast::ByteSpan span;
    uint8_t kind = 0;  // parser::ReferenceKind
    graph::ConceptId target;
  };
  const std::vector<ResolvedName>& resolved_names() const { return resolved_names_; }

  // The registry in use, if any.
  const registry::NamespaceRegistry* registry() const { return registry_.get(); }
  const WorkspaceOptions& options() const { return options_; }

 private:
  Workspace() = default;

  // Builds from `texts` (path and text, or a read problem), reusing `previous`'s parses.
  struct Source;
  // Reads the files found, on `jobs` threads; those that cannot be read become problems.
  static void read_files(FoundFiles found, size_t jobs, std::vector<Source>& sources,
                         std::vector<Diagnostic>& problems);
  static Workspace build(std::vector<Source> sources, std::vector<Diagnostic> problems,
                         WorkspaceOptions options, std::vector<std::string> inputs,
                         const Workspace* previous);

  WorkspaceOptions options_;
  std::vector<std::string> inputs_;  // what `load` was given; empty for in-memory sources
  bool from_disk_ = false;
  std::vector<std::shared_ptr<const ParsedFile>> files_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<std::string> namespaces_;
  std::vector<ResolvedName> resolved_names_;
  std::shared_ptr<const registry::NamespaceRegistry> registry_;
  std::shared_ptr<graph::Graph> graph_;
};

}  // namespace kiv::workspace
