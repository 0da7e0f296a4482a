// The fixed list of language profiles a file may name with `@profile`. Lowering only
// checks that the named profile exists; the features gate nothing.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/parse_error.h"

namespace kiv::parser::lowering {

struct Profile {
  std::string_view name;
  std::string_view description;
  std::span<const std::string_view> features;
};

// "default", "cloud", "data", in this order.
std::span<const Profile> profiles();

// The profile named `name` ("default" when the file names none), or Validation error
// "Unknown profile: '{profile}'. Available profiles: default, cloud, data".
std::expected<const Profile*, ParseError> active_profile(const std::optional<std::string>& name);

}  // namespace kiv::parser::lowering
