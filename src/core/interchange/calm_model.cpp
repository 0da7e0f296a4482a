// Node-type texts of the CALM document.
#include "interchange/calm_model.h"

namespace kiv::interchange {

std::optional<CalmNodeType> node_type_from_text(std::string_view text) {
  for (size_t index = 0; index < kCalmNodeTypeTexts.size(); ++index) {
    if (kCalmNodeTypeTexts[index] == text) return static_cast<CalmNodeType>(index);
  }
  return std::nullopt;
}

}  // namespace kiv::interchange
