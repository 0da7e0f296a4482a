// Physical and custom dimensions of units. Seven named dimensions and a custom one that
// carries its own (lower-cased) name. Parsing a dimension name never fails.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"

namespace kiv::graph {

class Dimension {
 public:
  enum class Kind { Mass, Length, Volume, Currency, Time, Temperature, Count, Custom };

  constexpr Dimension(Kind kind = Kind::Count) : kind_(kind) {}
  static Dimension custom(std::string text);

  // Lower-cases `name` (Unicode); the seven names give their dimension, anything else a
  // custom dimension carrying the lower-cased text.
  static Dimension parse(std::string_view name);

  Kind kind() const { return kind_; }
  // "Mass", ..., "Count", or the custom text.
  std::string text() const;
  // A string for the named dimensions, {"Custom": text} for a custom one.
  util::Json to_json() const;

  bool operator==(const Dimension& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::Custom || custom_ == other.custom_);
  }

 private:
  Kind kind_;
  std::string custom_;
};

struct DimensionHash {
  size_t operator()(const Dimension& dimension) const noexcept;
};

}  // namespace kiv::graph
