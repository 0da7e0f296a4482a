// Building a workspace: sources read or given, parsed (reusing unchanged parses), bound to
// namespaces, lowered together, and every problem turned into a diagnostic.
#include "workspace/workspace.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>

#include "parser/lowering/lower_files.h"
#include "parser/parse_source.h"
#include "parser/positions.h"
#include "registry/file_system.h"
#include "registry/path_names.h"
#include "util/cancellation.h"
#include "workspace/parallel_for.h"
#include "workspace/parse_diagnostics.h"
#include "workspace/source_files.h"

namespace kiv::workspace {

// A file to build from: its text, or a parse of it that a previous workspace holds.
struct Workspace::Source {
  std::string path;
  std::string text;
  // Set when a parse is carried over; `text` is then left empty, and the parse's own text is
  // compared instead.
  std::shared_ptr<const ParsedFile> parsed;
};

namespace {

using registry::NamespaceRegistry;

std::string current_directory() {
  char buffer[PATH_MAX];
  // If `getcwd` fails, for example on a path longer than the buffer, the root folder is used
  // instead.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

// `path` made absolute against `base` (lexically).
std::string absolute_against(const std::string& base, const std::string& path) {
  // Normalised lexically only: links are not resolved.
  if (!path.empty() && path.front() == '/') return registry::lexically_normal(path);
  return registry::lexically_normal(registry::join_path(base, path));
}

// The folder a set of inputs shares: the folder itself for one folder, the file's folder
// for one file, the deepest common ancestor of several.
std::string common_folder(const std::vector<std::string>& inputs) {
  // For example, with the inputs "models/a.kiv" and "lib" in /w, the first gives /w/models and the
  // second /w/lib, so the common folder climbs to /w. An input that cannot be checked counts as a
  // file, and no inputs at all give the current directory.
  const std::string here = current_directory();
  std::optional<std::string> common;
  for (const std::string& input : inputs) {
    std::string absolute = absolute_against(here, input);
    auto folder = registry::is_directory(absolute);
    if (!folder || !*folder) absolute = registry::parent_path(absolute).value_or("/");
    if (!common) {
      common = absolute;
      continue;
    }
    // Climbs one parent at a time until the new folder lies under the common one.
    while (!registry::relative_under(*common, absolute))
      common = registry::parent_path(*common).value_or("/");
  }
  return common.value_or(here);
}

std::shared_ptr<const ParsedFile> parse_file(std::string path, std::string text) {
  auto file = std::make_shared<ParsedFile>();
  file->path = std::move(path);
  file->text = std::move(text);
  parser::ast::ByteSpan failed;
  // `parse_source` fills `failed` only when parsing fails.
  auto ast = parser::parse_source(file->text, &failed);
  if (ast) {
    file->ast = std::move(*ast);
  } else {
    // A zero-width span places nothing, so the diagnostic then has no byte range.
    const bool placed = failed.end > failed.begin;
    // A line index is built here only on failure, just for this one diagnostic.
    file->problem = parse_diagnostic(file->path, file->text, parser::LineIndex(file->text), ast.error(),
                                     placed ? std::optional(failed) : std::nullopt);
  }
  return file;
}

struct RegistryLookup {
  std::shared_ptr<const NamespaceRegistry> registry;
  std::optional<Diagnostic> problem;
};

RegistryLookup find_registry(const WorkspaceOptions& options) {
  RegistryLookup lookup;
  auto report = [&](const std::string& path, const registry::RegistryError& error) {
    lookup.problem = Diagnostic{path, SourceRange{}, Severity::Error, "registry_error", error.message};
  };
  // An explicit registry file takes precedence over discovery from the root. A failure of either
  // leaves no registry and gives a `registry_error` at that path, while a discovery that finds
  // nothing leaves no registry and no diagnostic.
  if (options.registry_path) {
    auto loaded = NamespaceRegistry::from_file(*options.registry_path);
    if (!loaded) {
      report(*options.registry_path, loaded.error());
    } else {
      lookup.registry = std::make_shared<const NamespaceRegistry>(std::move(*loaded));
    }
  } else if (options.root) {
    auto found = NamespaceRegistry::discover(*options.root);
    if (!found) {
      report(*options.root, found.error());
    } else if (*found) {
      lookup.registry = std::make_shared<const NamespaceRegistry>(std::move(**found));
    }
  }
  return lookup;
}

// The namespace a file gets from the registry, or "default"; an ambiguous claim is a
// diagnostic, and the namespace that sorts first is used.
std::string registry_namespace(const NamespaceRegistry* registry, const std::string& path,
                               const std::string& base, std::vector<Diagnostic>& diagnostics) {
  // Without a registry every file gets the default namespace.
  if (registry == nullptr) return std::string(registry::kDefaultNamespace);
  const std::string absolute = absolute_against(base, path);
  // The strict lookup is tried first. Its failure is reported, and the lenient lookup then picks
  // the namespace, with the default as a last resort.
  auto strict = registry->namespace_for(absolute, true);
  if (strict) return std::move(*strict);
  diagnostics.push_back(
      Diagnostic{path, SourceRange{}, Severity::Error, "ambiguous_namespace", strict.error().message});
  return registry->namespace_for(absolute, false).value_or(std::string(registry::kDefaultNamespace));
}

// The number of threads `options` asks for.
size_t jobs_of(const WorkspaceOptions& options) {
  // Zero means one job per available processor.
  return options.jobs == 0 ? available_processors() : options.jobs;
}

}  // namespace

void Workspace::read_files(FoundFiles found, size_t jobs, std::vector<Source>& sources,
                           std::vector<Diagnostic>& problems) {
  // One slot per path, so each thread writes only the slot of its own index.
  std::vector<ReadResult> reads(found.paths.size());
  parallel_for(reads.size(), jobs, [&](size_t index) {
    // Polled before each read, so a cancelled load stops between files.
    util::poll_cancellation();
    reads[index] = read_source_file(found.paths[index]);
  });
  // The walk's problems come first, then the read failures in path order. Unreadable files are
  // left out of `sources`.
  problems = std::move(found.problems);
  sources.reserve(reads.size());
  for (size_t index = 0; index < reads.size(); ++index) {
    if (!reads[index].ok) {
      problems.push_back(std::move(reads[index].problem));
      continue;
    }
    sources.push_back(Source{std::move(found.paths[index]), std::move(reads[index].text), nullptr});
  }
}

Workspace Workspace::load(std::vector<std::string> inputs, WorkspaceOptions options) {
  // The root defaults to the inputs' common folder, and registry discovery later searches from it.
  if (!options.root) options.root = common_folder(inputs);
  std::vector<Source> sources;
  std::vector<Diagnostic> problems;
  read_files(find_source_files(inputs), jobs_of(options), sources, problems);
  Workspace workspace =
      build(std::move(sources), std::move(problems), std::move(options), std::move(inputs), nullptr);
  // Marks the workspace so that `reload` walks and reads the inputs again.
  workspace.from_disk_ = true;
  return workspace;
}

Workspace Workspace::from_sources(std::vector<std::pair<std::string, std::string>> sources,
                                  WorkspaceOptions options) {
  std::vector<Source> given;
  given.reserve(sources.size());
  for (auto& [path, text] : sources) given.push_back(Source{std::move(path), std::move(text), nullptr});
  // No previous workspace is given, so every source is parsed anew.
  return build(std::move(given), {}, std::move(options), {}, nullptr);
}

Workspace Workspace::with_changes(std::span<const SourceChange> changes) const {
  // The files as they stand, then the changes over them; unchanged files travel as their
  // parses, without their texts being copied.
  std::map<std::string_view, const SourceChange*> changed;
  // Keys are views of the changes' paths; when a path is changed twice, the last change wins.
  for (const SourceChange& change : changes) changed.insert_or_assign(change.path, &change);
  std::vector<Source> sources;
  sources.reserve(files_.size() + changes.size());
  for (const auto& file : files_) {
    if (!changed.contains(file->path)) sources.push_back(Source{file->path, {}, file});
  }
  for (const auto& [path, change] : changed) {
    // A change without text removes its file, because an unchanged copy is not kept either. A
    // change for a new path adds a file.
    if (change->text) sources.push_back(Source{change->path, *change->text, nullptr});
  }
  // Passing `this` lets a changed text that equals the old one reuse the old parse.
  return build(std::move(sources), {}, options_, inputs_, this);
}

Workspace Workspace::reload() const {
  // A workspace built from given sources keeps all its parses, but is still bound to namespaces
  // and lowered again.
  if (!from_disk_) return with_changes({});
  std::vector<Source> sources;
  std::vector<Diagnostic> problems;
  read_files(find_source_files(inputs_), jobs_of(options_), sources, problems);
  // Passing `this` lets files whose text on disk is unchanged reuse their parses.
  Workspace workspace = build(std::move(sources), std::move(problems), options_, inputs_, this);
  workspace.from_disk_ = true;
  return workspace;
}

std::vector<std::string> Workspace::files() const {
  std::vector<std::string> paths;
  paths.reserve(files_.size());
  for (const auto& file : files_) paths.push_back(file->path);
  return paths;
}

std::optional<graph::Graph> Workspace::take_graph() {
  if (!graph_) return std::nullopt;
  // The graph is moved out and `graph_` is reset, so a second call returns nothing.
  std::optional<graph::Graph> taken(std::move(*graph_));
  graph_.reset();
  return taken;
}

bool Workspace::ok() const {
  // Only errors count; warnings and infos leave the workspace ok.
  return std::none_of(diagnostics_.begin(), diagnostics_.end(),
                      [](const Diagnostic& diagnostic) { return diagnostic.severity == Severity::Error; });
}

Workspace Workspace::build(std::vector<Source> sources, std::vector<Diagnostic> problems,
                           WorkspaceOptions options, std::vector<std::string> inputs,
                           const Workspace* previous) {
  // Sorting and dropping neighbours with the same path leaves one source per path, so `files_` and
  // `namespaces_` list the paths in byte order.
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
  sources.erase(std::unique(sources.begin(), sources.end(),
                            [](const Source& a, const Source& b) { return a.path == b.path; }),
                sources.end());

  Workspace workspace;
  workspace.options_ = std::move(options);
  workspace.inputs_ = std::move(inputs);
  workspace.diagnostics_ = std::move(problems);

  // The registry is looked up again on every build, including builds from changes.
  RegistryLookup lookup = find_registry(workspace.options_);
  workspace.registry_ = lookup.registry;
  if (lookup.problem) workspace.diagnostics_.push_back(std::move(*lookup.problem));

  // Parses of the previous workspace, by path, for the files whose text is unchanged.
  std::map<std::string_view, const std::shared_ptr<const ParsedFile>*> reusable;
  if (previous != nullptr) {
    // The keys are views of the previous workspace's paths, which stay alive because `previous`
    // outlives the build.
    for (const auto& file : previous->files_) reusable.emplace(file->path, &file);
  }
  // Unchanged files keep their parses; the others are parsed on the workspace's threads.
  workspace.files_.resize(sources.size());
  std::vector<size_t> to_parse;
  for (size_t index = 0; index < sources.size(); ++index) {
    Source& source = sources[index];
    if (source.parsed) {
      workspace.files_[index] = std::move(source.parsed);
      continue;
    }
    auto known = reusable.find(source.path);
    // A parse is reused only when the text is byte for byte the same.
    if (known != reusable.end() && (*known->second)->text == source.text) {
      workspace.files_[index] = *known->second;
    } else {
      to_parse.push_back(index);
    }
  }
  // Each thread writes only the slot at its own position in `files_`. The path and text are moved
  // out of each source they parse.
  parallel_for(to_parse.size(), jobs_of(workspace.options_), [&](size_t position) {
    util::poll_cancellation();
    Source& source = sources[to_parse[position]];
    workspace.files_[to_parse[position]] = parse_file(std::move(source.path), std::move(source.text));
  });

  // Relative paths are made absolute against this folder before the registry is asked about them.
  const std::string base = workspace.options_.root.value_or(current_directory());
  std::vector<parser::LoweringFile> lowering_files;
  std::vector<const ParsedFile*> lowered;
  std::vector<size_t> lowered_positions;  // of the lowered files in `files_`
  workspace.namespaces_.resize(workspace.files_.size());
  for (size_t position = 0; position < workspace.files_.size(); ++position) {
    const ParsedFile& file = *workspace.files_[position];
    // A reused parse's problem is reported again on every build.
    if (file.problem) workspace.diagnostics_.push_back(*file.problem);
    if (!file.ast) continue;
    // A file that names its own namespace gets the default as its fallback and is not looked up in
    // the registry, so it never gets an `ambiguous_namespace`. Files without a tree keep an empty
    // namespace.
    std::string fallback =
        file.ast->metadata.namespace_name
            ? std::string(registry::kDefaultNamespace)
            : registry_namespace(workspace.registry_.get(), file.path, base, workspace.diagnostics_);
    workspace.namespaces_[position] = file.ast->metadata.namespace_name.value_or(fallback);
    // Points into a parse held by `files_`, which stays alive while lowering runs.
    lowering_files.push_back(parser::LoweringFile{&*file.ast, std::move(fallback)});
    lowered.push_back(&file);
    lowered_positions.push_back(position);
  }

  parser::LoweringOptions lowering_options;
  // Continuing on errors collects every problem in one pass, and the references it records are
  // what `references_of` later reads.
  lowering_options.on_error = parser::LoweringOptions::OnError::Continue;
  lowering_options.resolve_imports = true;
  lowering_options.record_references = true;
  parser::LoweringOutcome outcome =
      parser::lower_files(lowering_files, graph::UnitRegistry::global(), lowering_options);

  std::vector<std::optional<parser::LineIndex>> line_indexes(lowered.size());
  for (const parser::LoweringProblem& problem : outcome.problems) {
    // `problem.file` indexes the lowered files, not `files_`. Each file's line index is built only
    // when the first problem in it arrives.
    const ParsedFile& file = *lowered[problem.file];
    auto& lines = line_indexes[problem.file];
    if (!lines) lines.emplace(file.text);
    workspace.diagnostics_.push_back(
        parse_diagnostic(file.path, file.text, *lines, problem.error, problem.span, problem.code));
  }
  workspace.resolved_names_.reserve(outcome.references.size());
  for (const parser::LoweringReference& reference : outcome.references) {
    // The file index is mapped back to positions in `files_`. For example, with files_ = [a
    // (failed), b, c], lowered file 1 is position 2.
    workspace.resolved_names_.push_back(ResolvedName{lowered_positions[reference.file], reference.span,
                                                     static_cast<uint8_t>(reference.kind), reference.target});
  }
  // Sorted once, after every source of diagnostics has been added.
  std::stable_sort(workspace.diagnostics_.begin(), workspace.diagnostics_.end(), listed_before);
  // Any error, whether from reading, the registry, namespaces, parsing or lowering, leaves the
  // workspace without a graph.
  if (workspace.ok()) workspace.graph_ = std::make_shared<graph::Graph>(std::move(outcome.graph));
  return workspace;
}

}  // namespace kiv::workspace
