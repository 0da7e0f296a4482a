// Resolving a workspace's names against a pack, declaration by declaration.
#include "workspace/vocabulary_check.h"

#include <fmt/format.h>

#include <algorithm>

#include <optional>
#include <unordered_map>

#include "packs/resolver.h"
#include "parser/positions.h"
#include "util/cancellation.h"
#include "util/echo.h"
#include "workspace/parse_diagnostics.h"

namespace kiv::workspace {
namespace {

using packs::ConceptKind;
using packs::DiagnosticCode;

// Gives the article-and-noun form used in `kind_mismatch` messages; any kind other than these four
// reads "another kind".
std::string_view kind_word(ConceptKind kind) {
  switch (kind) {
    case ConceptKind::Entity:
      return "an entity";
    case ConceptKind::Resource:
      return "a resource";
    case ConceptKind::Role:
      return "a role";
    case ConceptKind::Unit:
      return "a unit";
    default:
      return "another kind";
  }
}

class VocabularyCheck {
 public:
  // `index_` is built from the pack as it is initialised. `pack_` and `options_` are references,
  // so the pack and the options must outlive the check.
  VocabularyCheck(const packs::SemanticPack& pack, const packs::ValidationOptions& options)
      : pack_(pack), index_(pack), options_(options) {
    // `emplace` keeps the first entry when ids or symbols repeat. `units_` points into
    // `pack.units`, so that vector must not change while the check runs.
    for (const packs::DimensionDef& dimension : pack.dimensions) dimension_names_.emplace(dimension.id, dimension.name);
    for (const packs::UnitDef& unit : pack.units) units_.emplace(unit.symbol, &unit);
    // Unit names are checked at all only when the pack lists units or has a concept of kind Unit.
    has_units_ = !pack.units.empty();
    for (const packs::ConceptDef& concept_def : pack.concepts) {
      if (concept_def.kind == ConceptKind::Unit) has_units_ = true;
    }
  }

  // `file_`, `out_` and `lines_` are reset for each file; `report` depends on them, so the `check`
  // overloads run only from here.
  void check_file(const ParsedFile& file, std::vector<Diagnostic>& out) {
    if (!file.ast) return;
    file_ = &file;
    out_ = &out;
    lines_.emplace(file.text);
    for (const parser::ast::Spanned& spanned : file.ast->declarations) {
      // Polled once for each declaration, so a long file can be stopped part way through.
      util::poll_cancellation();
      // Exports are unwrapped, so exported declarations are checked too. Node types with no
      // overload of their own fall to the template, which does nothing.
      std::visit([&](const auto& node) { check(node); }, parser::ast::unwrap_export(spanned.node));
    }
  }

 private:
  void check(const parser::ast::Entity& entity) { check_term(entity.name, entity.name_span, ConceptKind::Entity); }
  void check(const parser::ast::Role& role) { check_term(role.name, role.name_span, ConceptKind::Role); }
  void check(const parser::ast::Resource& resource) {
    check_term(resource.name, resource.name_span, ConceptKind::Resource);
    // A resource's unit is checked only when one is named and the pack has units.
    if (resource.unit_name && has_units_) check_term(*resource.unit_name, resource.unit_span, ConceptKind::Unit);
  }
  void check(const parser::ast::UnitDeclaration& unit) {
    if (!has_units_) return;
    check_term(unit.symbol, unit.name_span, ConceptKind::Unit);
    // Runs after the term check, so a single unit can get both a vocabulary diagnostic and a
    // `unit_mismatch`.
    check_dimension(unit);
  }
  template <class Other>
  void check(const Other&) {}

  void check_term(const std::string& term, parser::ast::ByteSpan span, ConceptKind expected) {
    const packs::ResolutionResult result = packs::resolve(term, index_);
    // A clean resolution only then goes on to the kind check; any diagnostic code is reported
    // instead.
    if (!result.diagnostic_code) {
      check_kind(term, span, expected, result);
      return;
    }
    switch (*result.diagnostic_code) {
      case DiagnosticCode::UnknownConcept:
        // Ignore drops the diagnostic, Error makes it an error, and any other policy makes it a
        // warning.
        if (options_.unknown_concept_policy == packs::UnknownConceptPolicy::Ignore) return;
        report(span, options_.unknown_concept_policy == packs::UnknownConceptPolicy::Error ? Severity::Error
                                                                                          : Severity::Warning,
               "unknown_term", result.message);
        return;
      case DiagnosticCode::DeprecatedConcept:
        if (auto severity = deprecated_severity()) report(span, *severity, "deprecated_concept", result.message);
        return;
      case DiagnosticCode::RejectedConcept:
        report(span, Severity::Error, "rejected_concept", result.message);
        return;
      case DiagnosticCode::AliasConflict:
        report(span, Severity::Error, "blocked_alias", result.message);
        return;
      case DiagnosticCode::AmbiguousConcept:
      case DiagnosticCode::AmbiguousAlias:
        // Strict mode makes ambiguity an error; every other mode makes it a warning.
        report(span, options_.mode == packs::ValidationMode::Strict ? Severity::Error : Severity::Warning,
               "ambiguous_term", result.message);
        return;
      case DiagnosticCode::ProposedConcept:
        report(span, Severity::Info, "proposed_concept", result.message);
        return;
      // Any other code becomes a generic "vocabulary" warning carrying the resolver's message.
      default:
        report(span, Severity::Warning, "vocabulary", result.message);
        return;
    }
  }

  // A term that resolves to a concept of another kind (an entity named after a role).
  void check_kind(const std::string& term, parser::ast::ByteSpan span, ConceptKind expected,
                  const packs::ResolutionResult& result) {
    const packs::ConceptDef* concept_def =
        result.resolved_concept_id ? index_.concept_with_id(*result.resolved_concept_id) : nullptr;
    // Nothing is reported when no id was resolved or the index has no concept with that id.
    if (concept_def == nullptr || concept_def->kind == expected) return;
    // For example: 'Driver' is declared as an entity but the vocabulary's concept 'driver' is a
    // role.
    report(span, Severity::Warning, "kind_mismatch",
           fmt::format("'{}' is declared as {} but the vocabulary's concept '{}' is {}", util::echo(term),
                       kind_word(expected), util::echo(concept_def->id), kind_word(concept_def->kind)));
  }

  void check_dimension(const parser::ast::UnitDeclaration& unit) {
    auto known = units_.find(unit.symbol);
    // Only symbols listed in `pack.units` are compared, even when the symbol resolved through a
    // concept.
    if (known == units_.end()) return;
    auto dimension = dimension_names_.find(known->second->dimension_id);
    // The declared dimension is compared with the dimension's name when the pack defines it, and
    // with the bare id otherwise. For example, a unit "kg" with dimension id "mass" and a
    // dimension "mass" named "Mass" must be declared with "Mass".
    const std::string& expected = dimension != dimension_names_.end() ? dimension->second : known->second->dimension_id;
    if (expected == unit.dimension) return;
    report(unit.name_span, Severity::Error, "unit_mismatch",
           fmt::format("Unit '{}' is of dimension '{}' in the vocabulary, not '{}'", util::echo(unit.symbol),
                       util::echo(expected), util::echo(unit.dimension)));
  }

  std::optional<Severity> deprecated_severity() const {
    switch (options_.deprecated_policy) {
      case packs::DeprecatedConceptPolicy::Allow:
        return std::nullopt;
      case packs::DeprecatedConceptPolicy::Warn:
        return Severity::Warning;
      case packs::DeprecatedConceptPolicy::ErrorInStrict:
        return options_.mode == packs::ValidationMode::Strict ? Severity::Error : Severity::Warning;
      case packs::DeprecatedConceptPolicy::ErrorAlways:
        return Severity::Error;
    }
    // Reached only for a policy value outside the four cases.
    return Severity::Warning;
  }

  void report(parser::ast::ByteSpan span, Severity severity, std::string_view code, std::string message) {
    // The range is computed with the current file's line index.
    out_->push_back(Diagnostic{file_->path, range_of(file_->text, *lines_, span), severity, std::string(code),
                               std::move(message)});
  }

  const packs::SemanticPack& pack_;
  packs::ResolverIndex index_;
  const packs::ValidationOptions& options_;
  std::unordered_map<std::string, std::string> dimension_names_;  // id -> name
  std::unordered_map<std::string, const packs::UnitDef*> units_;  // symbol -> unit
  bool has_units_ = false;
  const ParsedFile* file_ = nullptr;
  std::vector<Diagnostic>* out_ = nullptr;
  std::optional<parser::LineIndex> lines_;
};

}  // namespace

std::vector<Diagnostic> check_vocabulary(const Workspace& workspace, const packs::SemanticPack& pack,
                                         const packs::ValidationOptions& options) {
  std::vector<Diagnostic> diagnostics;
  // Mode Off returns before the pack is indexed at all.
  if (options.mode == packs::ValidationMode::Off) return diagnostics;
  VocabularyCheck check(pack, options);
  for (const auto& file : workspace.parsed_files()) check.check_file(*file, diagnostics);
  // A stable sort, so diagnostics that `listed_before` ranks equal keep their file and declaration
  // order.
  std::stable_sort(diagnostics.begin(), diagnostics.end(), listed_before);
  return diagnostics;
}

}  // namespace kiv::workspace
