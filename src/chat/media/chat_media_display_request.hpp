#pragma once

#include <cstdint>

#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// How large a decoded display image may be: its longest side in pixels, at least 1.
struct ChatMediaDisplayRequest {
  int64_t maxPixelSize = 1;

  /// The target's longest side times the scale (a scale below 1 counts as 1), rounded up, at
  /// least 1; a size that is not finite also gives 1.
  [[nodiscard]] static ChatMediaDisplayRequest forTarget(SizeF targetDisplaySize,
                                                         double backingScale);

  bool operator==(const ChatMediaDisplayRequest&) const = default;
};

}  // namespace brivel::chat
