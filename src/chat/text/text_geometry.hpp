#pragma once

#include <algorithm>
#include <optional>

namespace brivel::chat {

/// A point in layout coordinates: origin at the top-left of the laid-out text, y downward.
struct PointF {
  double x = 0;
  double y = 0;
  bool operator==(const PointF&) const = default;
};

/// Where a glyph is drawn. Single precision: laid-out lines and shaped words keep one per
/// glyph. A float holds the shaper's positions, in 26.6 fixed point, exactly up to 262,144
/// pixels along a word, and within a sixteenth of a pixel well past that.
struct GlyphPosition {
  float x = 0;
  float y = 0;
  bool operator==(const GlyphPosition&) const = default;
};

/// A size in layout units (logical pixels).
struct SizeF {
  double width = 0;
  double height = 0;
  bool operator==(const SizeF&) const = default;
};

/// A rectangle in layout coordinates; width and height are never negative.
struct RectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  [[nodiscard]] double minX() const { return x; }
  [[nodiscard]] double minY() const { return y; }
  [[nodiscard]] double maxX() const { return x + width; }
  [[nodiscard]] double maxY() const { return y + height; }
  [[nodiscard]] double midY() const { return y + height / 2; }
  [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }
  [[nodiscard]] bool contains(PointF point) const {
    return point.x >= x && point.x < maxX() && point.y >= y && point.y < maxY();
  }
  [[nodiscard]] bool intersects(const RectF& other) const {
    return !isEmpty() && !other.isEmpty() && x < other.maxX() && other.x < maxX() &&
           y < other.maxY() && other.y < maxY();
  }
  [[nodiscard]] RectF offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  [[nodiscard]] RectF insetBy(double dx, double dy) const {
    return {x + dx, y + dy, std::max(0.0, width - 2 * dx), std::max(0.0, height - 2 * dy)};
  }
  bool operator==(const RectF&) const = default;
};

/// The union of two rectangles where an absent one is neutral, as a null rectangle is.
[[nodiscard]] inline std::optional<RectF> unite(const std::optional<RectF>& a, const RectF& b) {
  if (!a) return b;
  const double left = std::min(a->x, b.x);
  const double top = std::min(a->y, b.y);
  return RectF{left, top, std::max(a->maxX(), b.maxX()) - left, std::max(a->maxY(), b.maxY()) - top};
}

}  // namespace brivel::chat
