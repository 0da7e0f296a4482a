// Named regular-expression patterns. The regex is compiled once, when the pattern is
// made, with RE2 (linear-time matching: patterns come from model files); copies share
// the compiled form.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "graph/concept_id.h"

namespace re2 {
class RE2;
}

namespace kiv::graph {

struct PatternError {
  std::string message;  // "Invalid regex for pattern '{name}': {error}"
};

struct Pattern {
  ConceptId id;
  std::string name;
  std::string namespace_name;
  std::string regex;
  std::shared_ptr<const re2::RE2> compiled;

  static std::expected<Pattern, PatternError> make(std::string name, std::string namespace_name,
                                                   std::string regex);

  // Unanchored search of the compiled regex in `text`.
  bool matches(std::string_view text) const;
};

}  // namespace kiv::graph
