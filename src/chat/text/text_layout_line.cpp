/*
 * Maps string indexes to caret positions and back through one table, whose slot 0 belongs to
 * `range.location`.
 */
#include "chat/text/text_layout_line.hpp"

#include <algorithm>
#include <cmath>

namespace brivel::chat {

double TextLayoutLine::offsetForIndex(int index) const {
  if (!caretOffsets || caretOffsets->empty()) return 0;
  // For a range from 10 to 14, index 20 clamps to 14 and reads slot 4.
  const int clamped = std::clamp(index, range.location, range.end());
  return (*caretOffsets)[static_cast<std::size_t>(clamped - range.location)];
}

int TextLayoutLine::indexForOffset(double x) const {
  int best = range.location;
  double bestDistance = INFINITY;
  if (!caretOffsets) return best;
  for (std::size_t i = 0; i < caretOffsets->size(); ++i) {
    const double distance = std::abs((*caretOffsets)[i] - x);
    // A tie keeps the lower index.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = range.location + static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace brivel::chat
