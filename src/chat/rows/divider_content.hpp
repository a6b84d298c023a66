#pragma once

#include <string>

#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// What a day divider row shows: its title ("Today", "Yesterday" or a date) laid out at the row
/// width. An immutable value.
struct DividerContent {
  std::string title;
  TextLayout labelLayout;

  bool operator==(const DividerContent&) const = default;
};

}  // namespace brivel::chat
