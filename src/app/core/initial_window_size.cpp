#include "app/core/initial_window_size.hpp"

#include <algorithm>

namespace brivel::app {

InitialWindowSize InitialWindowSize::fit(InitialWindowSize wanted, int availableWidth,
                                         int availableHeight) {
  // An unknown screen (no area) leaves the size as asked.
  if (availableWidth <= 0 || availableHeight <= 0) return wanted;
  const int width = std::max(1, availableWidth - kFrameWidthAllowance);
  const int height = std::max(1, availableHeight - kFrameHeightAllowance);
  return {std::min(wanted.width, width), std::min(wanted.height, height)};
}

}  // namespace brivel::app
