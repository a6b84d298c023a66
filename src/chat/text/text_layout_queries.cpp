// The read-only questions the row view asks of a finished layout.
#include "chat/text/text_layout.hpp"

#include <algorithm>
#include <iterator>

namespace brivel::chat {

// Every query finds its lines by binary search: a text of half a million short lines is asked
// at every pointer event.

const TextLayoutLine* TextLayout::lineAt(double y) const {
  const auto& all = lines();
  // Boxes do not overlap, so the first that ends below `y` is the only one that can hold it.
  const auto line = std::partition_point(all.begin(), all.end(), [y](const TextLayoutLine& l) {
    return l.origin.y + l.height() <= y;
  });
  if (line == all.end() || !(line->origin.y <= y)) return nullptr;
  return &*line;
}

std::span<const TextLayoutLine> TextLayout::linesBetween(double top, double bottom) const {
  const auto& all = lines();
  const auto first = std::partition_point(all.begin(), all.end(), [top](const TextLayoutLine& l) {
    return l.origin.y + l.height() < top;
  });
  const auto end = std::partition_point(
      first, all.end(), [bottom](const TextLayoutLine& l) { return l.origin.y <= bottom; });
  return {first, end};
}

const TextLayoutLine* TextLayout::closestLine(double y) const {
  const auto& all = lines();
  if (all.empty()) return nullptr;
  if (y <= all.front().origin.y) return &all.front();
  if (y >= all.back().origin.y + all.back().height()) return &all.back();
  const auto middle = [](const TextLayoutLine& line) { return line.origin.y + line.height() / 2; };
  // Middles rise from line to line: the closest is the first whose middle is at `y` or below it,
  // or the one before, which a tie goes to.
  const auto below = std::partition_point(
      all.begin(), all.end(), [&](const TextLayoutLine& line) { return middle(line) < y; });
  if (below == all.begin()) return &*below;
  const auto above = std::prev(below);
  if (below == all.end() || y - middle(*above) <= middle(*below) - y) return &*above;
  return &*below;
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
  const auto& all = lines();
  auto line = std::partition_point(all.begin(), all.end(), [&](const TextLayoutLine& l) {
    return l.range.end() <= range.location;
  });
  for (; line != all.end() && line->range.location < range.end(); ++line) {
    const int start = std::max(line->range.location, range.location);
    const int end = std::min(line->range.end(), range.end());
    const double x0 = line->offsetForIndex(start);
    const double x1 = line->offsetForIndex(end);
    result.push_back({line->origin.x + x0, line->origin.y, x1 - x0, line->height()});
  }
  return result;
}

}  // namespace brivel::chat
