// Placeholder until the lowering passes land: every tree fails to lower.
#include "parser/lowering/lower.h"

namespace kiv::parser {

std::expected<graph::Graph, ParseError> lower(const Ast&) {
  return std::unexpected(ParseError::grammar("lowering is not available yet"));
}

}  // namespace kiv::parser
