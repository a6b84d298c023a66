#pragma once

#include <string_view>

#include "app_runtime/accounts/api_key_provider.hpp"

namespace brivel::app {

/// An opaque sRGB colour with components in 0...1, kept free of any toolkit type.
struct SRGBColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const SRGBColor&) const = default;
};

/// The vendor's own colour: its key card's icon and its key sheet's badge are drawn in it.
[[nodiscard]] SRGBColor tint(runtime::APIKeyProvider provider);

/// The key field's placeholder: the prefix the vendor's keys begin with, then "…".
[[nodiscard]] std::string_view placeholder(runtime::APIKeyProvider provider);

}  // namespace brivel::app
