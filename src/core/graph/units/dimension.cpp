// Dimension parsing and text forms.
#include "graph/units/dimension.h"

#include <array>
#include <functional>

#include <nlohmann/json.hpp>

#include "util/unicode.h"

namespace kiv::graph {
namespace {

// Kept in the order of Dimension::Kind, so index i and Kind i name the same dimension in both
// parse and text.
constexpr std::array<std::string_view, 7> kNamedDimensions = {
    "Mass", "Length", "Volume", "Currency", "Time", "Temperature", "Count"};

}  // namespace

Dimension Dimension::custom(std::string text) {
  Dimension dimension(Kind::Custom);
  dimension.custom_ = std::move(text);
  return dimension;
}

Dimension Dimension::parse(std::string_view name) {
  // The input is lower-cased with Unicode rules and compared with each name lower-cased, so "MASS"
  // gives Mass. Any other name, such as "Widgets", becomes a custom dimension "widgets".
  std::string lowered = util::to_lower(name);
  for (size_t i = 0; i < kNamedDimensions.size(); ++i) {
    if (lowered == util::ascii_lower(kNamedDimensions[i])) return Dimension(static_cast<Kind>(i));
  }
  return custom(std::move(lowered));
}

std::string Dimension::text() const {
  if (kind_ == Kind::Custom) return custom_;
  return std::string(kNamedDimensions[static_cast<size_t>(kind_)]);
}

util::Json Dimension::to_json() const {
  if (kind_ == Kind::Custom) return util::Json::object({{"Custom", custom_}});
  return util::Json(text());
}

size_t DimensionHash::operator()(const Dimension& dimension) const noexcept {
  size_t kind_hash = static_cast<size_t>(dimension.kind());
  // Named kinds hash to their index alone; custom ones mix in the text, because operator==
  // compares text only for Custom.
  if (dimension.kind() != Dimension::Kind::Custom) return kind_hash;
  return std::hash<std::string>{}(dimension.text()) ^ (kind_hash << 1);
}

}  // namespace kiv::graph
