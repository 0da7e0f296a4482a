// The findings of a pack build before its pack exists: structural checks of the input
// and, for approved builds, the review gate.
#pragma once

#include <string>
#include <vector>

#include "packs/diagnostic_records.h"
#include "packs/pack_diagnostic.h"
#include "packs/review_records.h"

namespace kiv::packs {

// Build findings carry the pack's source reference and a reference naming the pack
// without hash or path.
struct BuildFindings {
  std::string pack_id;
  std::vector<SemanticDiagnostic> findings;
  std::vector<SemanticDiagnostic> advisories;

  void add(Finding finding) { findings.push_back(diagnostic(std::move(finding))); }
  void add_advisory(Finding finding) { advisories.push_back(diagnostic(std::move(finding))); }
  SemanticDiagnostic diagnostic(Finding finding) const {
    return pack_diagnostic(std::move(finding), pack_id, PackRef{pack_id, "", "", 0});
  }
};

// Duplicate ids and canonical names, incomplete active concepts, missing alias targets,
// conflicting alias groups (advisories for ambiguous-only groups), in that order.
void check_structure(const PackBuildInput& input, BuildFindings& out);
// Review approval of every active concept and drift of reviewed definitions.
void check_reviews(const PackBuildInput& input, BuildFindings& out);

}  // namespace kiv::packs
