#include "chat/media/chat_media_display_request.hpp"

#include <algorithm>
#include <cmath>

namespace brivel::chat {
namespace {

// Far beyond any screen; keeps the conversion to an integer defined.
constexpr double kLargestPixelSize = 1 << 20;

}  // namespace

ChatMediaDisplayRequest ChatMediaDisplayRequest::forTarget(SizeF targetDisplaySize,
                                                           double backingScale) {
  const double longest = std::max(targetDisplaySize.width, targetDisplaySize.height);
  const double scale = std::max(1.0, backingScale);
  const double pixels = std::ceil(longest * scale);
  if (!std::isfinite(pixels) || pixels < 1) return {1};
  return {static_cast<int64_t>(std::min(pixels, kLargestPixelSize))};
}

}  // namespace brivel::chat
