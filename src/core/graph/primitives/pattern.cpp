// Pattern compilation and matching with RE2.
#include "graph/primitives/pattern.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "util/echo.h"

namespace kiv::graph {

std::expected<Pattern, PatternError> Pattern::make(std::string name, std::string namespace_name,
                                                   std::string regex) {
  RE2::Options options;
  options.set_log_errors(false);  // the error is returned, never printed
  // The regex is compiled before any check; RE2 reports a bad regex through ok() rather than by
  // throwing, and the shared pointer to const lets copies of the Pattern share this one compiled
  // form.
  auto compiled = std::make_shared<const re2::RE2>(regex, options);
  if (!compiled->ok()) {
    // No Pattern is returned for a regex that failed to compile, so every Pattern made here holds
    // a usable compiled regex.
    return std::unexpected(PatternError{
        fmt::format("Invalid regex for pattern '{}': {}", util::echo(name), util::echo(compiled->error()))});
  }
  ConceptId id = concept_id(namespace_name, name);
  return Pattern{id, std::move(name), std::move(namespace_name), std::move(regex), std::move(compiled)};
}

bool Pattern::matches(std::string_view text) const {
  // The null check makes a Pattern built by aggregate without a compiled regex match nothing;
  // otherwise the regex may match anywhere in the text, so "b+" matches "abbc".
  return compiled && RE2::PartialMatch(text, *compiled);
}

}  // namespace kiv::graph
