// The profile list and the profile check of a file header.
#include "parser/lowering/profiles.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/echo.h"

namespace kiv::parser::lowering {
namespace {

// Each profile's features span views one of these constexpr arrays, so the spans stay valid for
// the whole program.
constexpr std::array<std::string_view, 3> kDefaultFeatures = {"core", "cloud", "data"};
constexpr std::array<std::string_view, 2> kCloudFeatures = {"core", "cloud"};
constexpr std::array<std::string_view, 2> kDataFeatures = {"core", "data"};

// This order is the order profiles() returns and the order of names in the unknown-profile
// message.
constexpr std::array<Profile, 3> kProfiles = {{
    {"default", "Standard KIV DSL profile with all core features", kDefaultFeatures},
    {"cloud", "Cloud infrastructure modeling", kCloudFeatures},
    {"data", "Data modeling and governance", kDataFeatures},
}};

}  // namespace

std::span<const Profile> profiles() {
  return kProfiles;
}

// An absent name selects "default". Names must match exactly, byte for byte. The pointer returned
// points into kProfiles and so never dangles.
std::expected<const Profile*, ParseError> active_profile(const std::optional<std::string>& name) {
  std::string_view wanted = name ? std::string_view(*name) : std::string_view("default");
  for (const Profile& profile : kProfiles) {
    if (profile.name == wanted) return &profile;
  }
  // Collected in table order, so the message ends with "default, cloud, data".
  std::vector<std::string_view> names;
  for (const Profile& profile : kProfiles) names.push_back(profile.name);
  return std::unexpected(ParseError(Validation{fmt::format("Unknown profile: '{}'. Available profiles: {}",
                                                           util::echo(wanted), fmt::join(names, ", "))}));
}

}  // namespace kiv::parser::lowering
