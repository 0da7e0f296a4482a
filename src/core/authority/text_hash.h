// A transparent hash so maps keyed by std::string can be searched with string_view.
#pragma once

#include <functional>
#include <string_view>

namespace kiv::authority {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace kiv::authority
