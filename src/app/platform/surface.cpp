/*
 * Builds rounded decorations as plain values and paints them in two passes around a view's
 * content. The factory functions only choose colours, radii and widths, and the two paint methods
 * take their outline from one shared shape, so fill and border line up. Painter state is saved and
 * restored around drawing, so the view's own settings survive.
 */
#include "app/platform/surface.hpp"

#include <QPainter>
#include <QPalette>
#include <QPen>
#include <algorithm>

#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

void stroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
  // A clear colour or zero width ends here, which is how surfaces without a border or ring skip
  // that stroke.
  if (color.alpha() == 0 || width <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, width));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace

QPainterPath Surface::shape(const QRectF& bounds) const {
  // Half the shorter side makes fully round ends: 80 by 24 gives a radius of 12.
  const double radius = isCapsule ? std::min(bounds.width(), bounds.height()) / 2 : cornerRadius;
  QPainterPath path;
  path.addRoundedRect(bounds, radius, radius);
  return path;
}

void Surface::paintBehind(QPainter& painter, const QRectF& bounds) const {
  if (fill.alpha() == 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape(bounds), fill);
  painter.restore();
}

void Surface::paintOver(QPainter& painter, const QRectF& bounds) const {
  stroke(painter, shape(bounds), border, borderWidth);
  // The ring keeps the same corner radius setting on larger bounds; an outset of 1 turns 100 by 20
  // into 102 by 22.
  const QRectF ringBounds = bounds.adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset);
  stroke(painter, shape(ringBounds), ring, ringWidth);
}

Surface appPanelSurface(double cornerRadius, const QColor& fill, const QColor& border) {
  return {.cornerRadius = cornerRadius, .fill = fill, .border = border, .borderWidth = 1};
}

Surface controlSurface(double cornerRadius, const QColor& fill, const QColor& border) {
  return appPanelSurface(cornerRadius, fill, border);
}

Surface textInputSurface(const QPalette& palette, bool isFocused, double cornerRadius) {
  auto surface = controlSurface(cornerRadius, Tokens::Chrome::controlBackground(palette),
                                Tokens::Chrome::subtleBorder(palette));
  surface.ring = isFocused ? Tokens::Chrome::focusRing(palette) : QColor(Qt::transparent);
  surface.ringWidth = 2;
  surface.ringOutset = 1;
  return surface;
}

Surface chromeGlassPanel(const QColor& material, double cornerRadius) {
  return {.cornerRadius = cornerRadius, .fill = material, .borderWidth = 0};
}

Surface chromeGlassCapsule(const QColor& material) {
  // The radius of 0 has no effect, since a capsule derives its own from the bounds.
  auto surface = chromeGlassPanel(material, 0);
  surface.isCapsule = true;
  return surface;
}

Surface transcriptBlockChrome(const QPalette& palette) {
  return {.cornerRadius = Tokens::Metrics::transcriptBlockCornerRadius,
          .fill = Tokens::Transcript::blockBackground(palette),
          .border = Tokens::Transcript::blockBorder(palette),
          .borderWidth = 0.6,
          .clipsContent = true};
}

}  // namespace brivel::app
