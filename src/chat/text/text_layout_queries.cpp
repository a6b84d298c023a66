// The read-only questions the row view asks of a finished layout.
#include "chat/text/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace brivel::chat {

const TextLayoutLine* TextLayout::lineAt(double y) const {
  for (const auto& line : lines()) {
    if (line.origin.y <= y && y < line.origin.y + line.height()) return &line;
  }
  return nullptr;
}

const TextLayoutLine* TextLayout::closestLine(double y) const {
  const auto& all = lines();
  if (all.empty()) return nullptr;
  if (y <= all.front().origin.y) return &all.front();
  if (y >= all.back().origin.y + all.back().height()) return &all.back();
  const TextLayoutLine* closest = nullptr;
  double closestDistance = INFINITY;
  for (const auto& line : all) {
    const double distance = std::abs(line.origin.y + line.height() / 2 - y);
    if (distance < closestDistance) {
      closest = &line;
      closestDistance = distance;
    }
  }
  return closest;
}

std::optional<int> TextLayout::characterIndex(PointF point) const {
  const auto* line = lineAt(point.y);
  if (!line) return std::nullopt;
  return line->indexForOffset(point.x - line->origin.x);
}

int TextLayout::selectionIndex(PointF point) const {
  const auto* line = closestLine(point.y);
  if (!line) return 0;
  const int low = std::max(0, line->range.location);
  const int high = std::min(attributedString().length(), line->range.end());
  if (high < low) return low;
  const double dx = point.x - line->origin.x;
  if (dx <= 0) return low;
  if (dx >= line->width) return high;
  return std::clamp(line->indexForOffset(dx), low, high);
}

TextRange TextLayout::selectionRange(PointF from, PointF to) const {
  if (lines().empty()) return {};
  const int a = selectionIndex(from);
  const int b = selectionIndex(to);
  if (a == b) return {};
  const int lower = std::max(0, std::min(a, b));
  const int upper = std::min(attributedString().length(), std::max(a, b));
  if (lower >= upper) return {};
  return {lower, upper - lower};
}

std::vector<RectF> TextLayout::rects(TextRange range) const {
  std::vector<RectF> result;
  if (range.location == TextRange::kNotFound || range.length <= 0 || range.location < 0 ||
      range.end() > attributedString().length()) {
    return result;
  }
  for (const auto& line : lines()) {
    const int start = std::max(line.range.location, range.location);
    const int end = std::min(line.range.end(), range.end());
    if (start >= end) continue;
    const double x0 = line.offsetForIndex(start);
    const double x1 = line.offsetForIndex(end);
    result.push_back({line.origin.x + x0, line.origin.y, x1 - x0, line.height()});
  }
  return result;
}

}  // namespace brivel::chat
